/*
 * Shows a list of help cards that a search box filters as its text changes. build() lays out the
 * search row and an empty scroll view; the first show runs buildCards(), which turns the table
 * below into widgets and files them, with lower-cased copies of their texts, in m_blocks. After
 * that a change of the text goes through onSearch() to populate(), which shows or hides what is
 * already there, and on to CardScroll::fitCards(), which sizes the list. m_cards is null until the
 * first show and serves as the sign that the cards exist. m_blocks owns nothing: its pointers are
 * to widgets below m_cards.
 */
#include "help_tab.h"

#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

// Sections and entries appear on the tab in the order they have here. Some texts point to other
// cards by position ("see CRF above", "see Sample Rate above"), so Quality Settings has to stay
// ahead of the Compress and Audio sections. The third field of an entry holds search words that
// the card doesn't display: "shrink" is in neither the title nor the body of the Compress tab
// card, yet typing it finds the card. Line breaks in a body are shown as they stand, since the
// labels take plain text. The list is filled at program start, so another file's static
// initialiser can't count on it being ready.
const QList<HelpTab::Section> HelpTab::HELP_CONTENT = {
    {QStringLiteral("Video Codecs"),
     {
         {QStringLiteral("H.264 (libx264)"),
          QStringLiteral("The most widely supported video codec in the world. Plays in VLC, on "
                         "phones, TVs and the web, and edits in DaVinci Resolve Studio, in Resolve "
                         "on Windows and Mac, in Premiere and Final Cut. The one exception: the "
                         "free DaVinci Resolve on Linux can't decode it, so a clip comes in as "
                         "sound only — use the DaVinci tab's “🐧  DaVinci on Linux (free)” preset "
                         "there. A safe default for sharing. Slightly lossy but you won't see the "
                         "difference at CRF 18-23."),
          {"avc", "x264", "h264", "linux", "resolve studio"}},
         {QStringLiteral("H.265 / HEVC"),
          QStringLiteral("Newer than H.264. Same quality at roughly half the file size; iPhones "
                         "record it. The free DaVinci Resolve on Linux can't decode it at all (a "
                         "clip comes in as sound only): use the DaVinci tab's “🐧  DaVinci on Linux "
                         "(free)” preset, or Resolve Studio. Older versions of Resolve on other "
                         "systems may need the paid licence too. Good for storage, not always good "
                         "for editing."),
          {"hevc", "x265", "h265", "iphone", "linux", "resolve studio"}},
         {QStringLiteral("VP9"),
          QStringLiteral("Google's open-source codec used in WebM files. Good for web video. Not "
                         "recommended for DaVinci Resolve editing."),
          {"youtube", "webm", "libvpx"}},
         {QStringLiteral("Copy (stream copy)"),
          QStringLiteral(
              "Doesn't re-encode the video at all — just copies it into a new container. "
              "Very fast, no quality loss. Only works if the codec is already compatible "
              "with the output format."),
          {"remux", "copy streams", "no re-encode", "lossless", "fast"}},
     }},
    {QStringLiteral("Audio Codecs"),
     {
         {QStringLiteral("PCM / WAV (pcm_s16le)"),
          QStringLiteral("Uncompressed audio. The gold standard for video editing. DaVinci Resolve "
                         "accepts PCM perfectly every time. Files are larger but editing software "
                         "loves it. 16-bit is standard; 24-bit is higher quality for music/film "
                         "work."),
          {"uncompressed", "pcm_s24le", "16-bit", "24-bit", "linux"}},
         {QStringLiteral("AAC (mp4a)"),
          QStringLiteral(
              "The audio codec used by iPhones and most modern cameras. Compressed but "
              "good quality. Fine for playback. No Linux edition of DaVinci Resolve "
              "decodes AAC, free or Studio: there a clip with AAC sound comes in silent, "
              "and the DaVinci tab's presets turn the sound into PCM. On Windows and "
              "Mac, Resolve sometimes refuses AAC inside a .MOV container — this is the "
              "most common reason audio goes missing in Resolve."),
          {"m4a", "no sound", "silent", "missing audio", "linux", "iphone"}},
         {QStringLiteral("MP3 (libmp3lame)"),
          QStringLiteral(
              "Very widely supported compressed audio. Good for music, podcasts, and web "
              "use. Not recommended for video editing — use PCM/WAV instead."),
          {"music", "podcast", "lame"}},
         {QStringLiteral("FLAC"),
          QStringLiteral("Lossless compressed audio. Smaller than WAV, same quality. Good for "
                         "archiving music. Not all video editors support it."),
          {"lossless", "archive", "music"}},
         {QStringLiteral("Opus"),
          QStringLiteral("Modern compressed audio codec used in WebM. Excellent quality at low "
                         "bitrates. Mainly used for web streaming."),
          {"libopus", "web", "streaming"}},
     }},
    {QStringLiteral("Container Formats"),
     {
         {QStringLiteral(".MP4"),
          QStringLiteral("The most universal video container. Works everywhere. Can hold "
                         "H.264/H.265 video and AAC/PCM audio. Best choice for sharing and editing "
                         "— but for the free DaVinci Resolve on Linux what counts is the video "
                         "inside: it needs an editing codec such as DNxHR, which the DaVinci tab's "
                         "“🐧  DaVinci on Linux (free)” preset writes in a .MOV."),
          {"mp4", "m4v", "container", "linux"}},
         {QStringLiteral(".MOV"),
          QStringLiteral("Apple's container format. Used by iPhones and GoPros. Can hold excellent "
                         "quality video but sometimes causes issues in non-Apple software, "
                         "especially with audio codecs."),
          {"quicktime", "iphone", "gopro"}},
         {QStringLiteral(".MKV (Matroska)"),
          QStringLiteral("Very flexible open container. Can hold almost any codec. Great for "
                         "archiving. Not always supported in older editors."),
          {"mkv", "archive"}},
         {QStringLiteral(".AVI"),
          QStringLiteral("Old Microsoft format. Still works in most software but not recommended "
                         "for new projects. Large file sizes."),
          {"xvid", "old", "windows"}},
         {QStringLiteral(".WebM"),
          QStringLiteral(
              "Google's web video format. VP9 video + Opus audio. Designed for streaming "
              "on websites, not for editing."),
          {"web", "browser", "youtube"}},
         {QStringLiteral(".WAV"),
          QStringLiteral("Audio-only container. Holds uncompressed PCM audio. The most reliable "
                         "audio format for video editing software."),
          {"wave", "sound", "pcm"}},
     }},
    {QStringLiteral("Quality Settings"),
     {
         {QStringLiteral("CRF (Constant Rate Factor)"),
          QStringLiteral("Controls video quality for H.264/H.265 encoding.\n"
                         "  0  = lossless (huge files)\n"
                         " 18  = visually perfect — recommended for editing masters\n"
                         " 23  = good quality — default, good balance of size and quality\n"
                         " 28  = smaller files, visible quality loss on fast motion\n"
                         " 51  = worst possible quality\n"
                         "\n"
                         "Lower number = better quality = bigger file."),
          {"quality", "slider", "compression level"}},
         {QStringLiteral("Speed Preset"),
          QStringLiteral("Controls how hard the encoder works to compress the video.\n"
                         "  ultrafast = very fast encoding, larger file\n"
                         "  medium    = good balance — recommended default\n"
                         "  slow      = smaller file, takes longer\n"
                         "  veryslow  = smallest file, takes a long time\n"
                         "\n"
                         "Quality (CRF) stays the same — only file size and speed change."),
          {"encoding speed", "faster", "slower"}},
         {QStringLiteral("Sample Rate"),
          QStringLiteral("How many audio samples per second are captured.\n"
                         "  44100 Hz = CD quality — fine for most uses\n"
                         "  48000 Hz = broadcast standard — use this for video work\n"
                         "  96000 Hz = high-resolution audio — overkill for most projects"),
          {"hz", "khz", "44.1", "48k"}},
         {QStringLiteral("Bit Depth (audio)"),
          QStringLiteral("How much detail is captured per audio sample.\n"
                         "  16-bit = CD quality, standard for video editing\n"
                         "  24-bit = professional/film quality, larger files\n"
                         "\n"
                         "16-bit PCM at 48000Hz is the sweet spot for DaVinci Resolve."),
          {"bits", "16 bit", "24 bit"}},
     }},
    {QStringLiteral("DaVinci Resolve Tips"),
     {
         {QStringLiteral("Why does DaVinci refuse my audio?"),
          QStringLiteral(
              "The most common cause is AAC audio, which iPhones and most cameras "
              "record. No Linux edition of DaVinci Resolve decodes AAC, so there the "
              "clip comes in silent; on Windows without extra codecs installed Resolve "
              "often refuses AAC inside a .MOV container too.\n"
              "\n"
              "Fix: On Linux with the free Resolve, use the DaVinci tab → “🐧  DaVinci on "
              "Linux (free)” preset. With Resolve Studio, or on Windows and Mac, the "
              "iPhone MOV Fix preset will do. Both convert the audio to PCM which "
              "Resolve always accepts."),
          {"no sound", "silent", "missing audio", "aac", "linux", "import"}},
         {QStringLiteral("Why is my iPhone footage sideways?"),
          QStringLiteral("iPhones store rotation as metadata rather than rotating the actual "
                         "pixels. Some editors read this correctly, others don't; DaVinci Resolve "
                         "on Linux leaves such a clip on its side.\n"
                         "\n"
                         "The iPhone MOV Fix and “🐧  DaVinci on Linux (free)” presets bake the "
                         "rotation into the pixels so it's correct in every editor."),
          {"rotation", "portrait", "upside down", "turned", "rotate", "vertical video"}},
         {QStringLiteral("What's the best format for a DaVinci editing master?"),
          QStringLiteral(
              "On Linux with the free DaVinci Resolve: DNxHR HQ video + PCM 16-bit audio "
              "at 48000 Hz in a .MOV, at a constant frame rate — what the “🐧  DaVinci on "
              "Linux (free)” preset produces. The files are big, but every Resolve reads "
              "them.\n"
              "\n"
              "With Resolve Studio, or on Windows and Mac: H.264 video at CRF 18 + PCM "
              "16-bit audio, in an MP4 container. This is what the iPhone MOV Fix and "
              "General DaVinci Safe presets produce. It's not lossless but it's visually "
              "identical and edits smoothly."),
          {"dnxhr", "master", "linux", "studio", "editing format"}},
         {QStringLiteral("Should I edit from the original or a converted file?"),
          QStringLiteral("Edit from the converted DaVinci Safe file. Keep your originals safely "
                         "backed up. The converted file is what goes into your DaVinci timeline."),
          {"original", "backup", "timeline"}},
     }},
    {QStringLiteral("Compress Tab"),
     {
         {QStringLiteral("Compress tab"),
          QStringLiteral(
              "Makes videos smaller: each is encoded again as H.264 in an .MP4 named "
              "after it (holiday.mov → holiday_compressed.mp4), at the quality you "
              "choose or to fit a size limit. Its recording date stays, and HDR video "
              "from a phone is turned into ordinary colours so it looks right "
              "everywhere; a sound file stays a sound, with its cover picture. Use it "
              "when phone videos take too much room or are too big to send. It can't "
              "make a video look better than it did, and it never changes the original."),
          {"smaller",
           "shrink",
           "reduce",
           "file size",
           "too big",
           "too large",
           "compress",
           "phone",
           "iphone",
           "space",
           "storage",
           "hdr"}},
         {QStringLiteral("Quality (CRF) and Speed preset"),
          QStringLiteral(
              "Quality (CRF): the slider from 0 to 51, lower = better quality, bigger "
              "file (see CRF above). 23 is a good balance, 28 a clearly smaller file. It "
              "starts at the Settings tab's Default CRF.\n"
              "Speed preset: ultrafast, superfast, veryfast, faster, fast, medium, slow, "
              "slower or veryslow. A slower preset takes longer and makes a smaller file "
              "at the same quality (see Speed Preset above). It starts at the Settings "
              "tab's Default preset."),
          {"crf", "quality", "slider", "preset", "encoding speed", "better quality", "smaller"}},
         {QStringLiteral("Audio codec"),
          QStringLiteral(
              "What the sound becomes. “PCM 16-bit (DaVinci safe — larger file)”: "
              "uncompressed, what DaVinci Resolve always accepts; a minute of stereo "
              "takes about 11 MB. “AAC (smaller file)”: compressed, plays everywhere — "
              "the one to choose for sending or keeping small files. “Copy (no change)”: "
              "the sound is kept as it is. The list starts at the Settings tab's Default "
              "audio. With a size limit, PCM sound (and a copy whose bitrate can't be "
              "read) is encoded as AAC so that it can be counted; with Even out volume a "
              "copied sound is encoded as AAC."),
          {"sound", "pcm", "aac", "copy", "audio"}},
         {QStringLiteral("Size limit"),
          QStringLiteral("Keeps every compressed file under a size: “16 MB (chat)” for chat apps "
                         "such as WhatsApp, “Email (25 MB limit)” for a mail, “100 MB”, or "
                         "“Custom…” for a size you type in MB (1 MB = 1,000,000 bytes). A video "
                         "that fits at the chosen quality is kept at it; a larger one is encoded "
                         "again, in two passes, to just fit, which takes a good deal longer. Email "
                         "aims at about 18 MB, as attachments grow by a third on the way. A video "
                         "too long for its limit is refused before anything starts; the box says "
                         "how long a video the limit holds and how to send it still (a shorter "
                         "part, a larger limit). “None” lets the quality alone decide the size."),
          {"whatsapp",
           "email",
           "e-mail",
           "mail",
           "attachment",
           "send",
           "share",
           "signal",
           "telegram",
           "messenger",
           "discord",
           "16 mb",
           "25 mb",
           "fit",
           "too big to send",
           "max size",
           "mb"}},
     }},
    {QStringLiteral("Convert Tab"),
     {
         {QStringLiteral("Convert tab"),
          QStringLiteral("Changes a video's or a photo's format and nothing else. File type: "
                         "“Video” or “Photo / RAW  (NEF, CR2, JPG …)” — dropping photos on the tab "
                         "turns it to photos, dropping videos back to video. Mode: Single file or "
                         "Batch folder. Each output is named after its source (clip.mkv → "
                         "clip_converted.mp4). Use it when a player, a program or a device won't "
                         "open a file as it is."),
          {"convert",
           "change format",
           "format",
           "mkv to mp4",
           "mov to mp4",
           "file type",
           "won't play",
           "doesn't open",
           "transcode"}},
         {QStringLiteral("Output format"),
          QStringLiteral(
              "For video: “MP4  (H.264 + AAC)” plays everywhere. “MP4  (H.264 + PCM — "
              "DaVinci)” is for editing in DaVinci Resolve Studio or in Resolve on "
              "Windows and Mac (the free Resolve on Linux needs the DaVinci tab). “MKV  "
              "(copy streams)” and “MOV  (copy streams)” copy the picture and sound into "
              "a new container: fast and without any loss, but nothing about them "
              "changes (no Even out volume, and a part starts at a key frame); a phone "
              "clip recorded turned plays sideways as an MKV copy, so choose MOV for "
              "those. “AVI  (xvid + mp3)” is for old players. “WebM (VP9 + Opus)” is for "
              "web pages, and slow to make. The Audio tab's Output format is its own: "
              "see the Audio tab."),
          {"mp4",
           "mkv",
           "mov",
           "avi",
           "webm",
           "xvid",
           "vp9",
           "copy",
           "container",
           "remux",
           "dvd player",
           "tv"}},
         {QStringLiteral("Photo / RAW"),
          QStringLiteral(
              "With File type “Photo / RAW  (NEF, CR2, JPG …)”, Convert to JPEG, PNG, "
              "TIFF, WebP or BMP, one photo or a whole folder, at the Quality you choose "
              "(JPEG and WebP only). Camera RAW files and iPhone HEIC photos are read "
              "too. Convert never resizes a photo and keeps its metadata; to resize or "
              "take the location out, use the Photos tab."),
          {"raw", "heic", "nef", "cr2", "jpg", "jpeg", "photo", "picture", "image"}},
     }},
    {QStringLiteral("Photos Tab"),
     {
         {QStringLiteral("Photos tab"),
          QStringLiteral(
              "Resizes and converts many photos at once, and can take out their location "
              "or all their metadata. Mode: Single file, Select files (2–3) or Batch "
              "(whole folder). Each output is named after its photo (IMG_0042.HEIC → "
              "IMG_0042_converted.jpg) unless you rename them. Several photos are worked "
              "on at once, one per processor core. Use it to make holiday photos small "
              "enough to send or upload; it never changes the originals."),
          {"photo",
           "photos",
           "picture",
           "pictures",
           "image",
           "images",
           "smaller photos",
           "shrink",
           "batch photos",
           "jpg",
           "upload"}},
         {QStringLiteral("iPhone photos (HEIC) and camera RAW"),
          QStringLiteral(
              "Photos and Convert read iPhone photos (.heic, .heif) and camera RAW files "
              "(.nef, .cr2, .cr3, .arw, .orf, .rw2, .dng, .raf) as well as JPEG, PNG, "
              "TIFF, BMP and WebP, and turn each photo upright. A RAW photo that is made "
              "much smaller is read at half size, which is quicker. To share iPhone "
              "photos with a computer or a site that can't open HEIC, convert them to "
              "JPEG."),
          {"heic",
           "heif",
           "iphone",
           "raw",
           "nef",
           "cr2",
           "cr3",
           "arw",
           "dng",
           "orf",
           "raf",
           "camera",
           "nikon",
           "canon",
           "sony",
           "apple"}},
         {QStringLiteral("Convert to and Quality"),
          QStringLiteral(
              "Convert to: JPEG (small files, best for sharing), PNG (lossless, larger), "
              "TIFF (lossless, very large, for archiving or print), WebP (smaller than "
              "JPEG, but not every app opens it) or BMP (uncompressed, rarely needed); "
              "the note under the list says the same. Quality (JPEG / WebP only): 50 to "
              "100, 85 to start; higher is better and bigger. The other formats lose "
              "nothing, so the slider is off for them."),
          {"jpeg", "jpg", "png", "tiff", "webp", "bmp", "format", "quality", "compression"}},
         {QStringLiteral("Resize"),
          QStringLiteral(
              "“None” keeps every pixel. “Max width (px)”: photos wider than this are "
              "made this wide, narrower ones are left as they are. “Long side (px)”: the "
              "longer side, across or up, is made at most this long — right for a mix of "
              "portrait and landscape photos. “Percentage (%)”: every photo is scaled by "
              "this (50 halves each side). The height follows, so nothing is stretched. "
              "The box beside the choice takes a whole number above 0."),
          {"resize",
           "smaller",
           "shrink",
           "scale",
           "width",
           "height",
           "pixels",
           "px",
           "1920",
           "downsize",
           "dimensions",
           "percent"}},
         {QStringLiteral("Strip EXIF / metadata and Remove location only"),
          QStringLiteral(
              "“Strip EXIF / metadata  (removes GPS & camera info — good for privacy)” "
              "takes out everything the camera wrote into the photo: where and when it "
              "was taken, and with which camera; the colour profile stays. “Remove "
              "location only (keeps date and camera)” takes out only the GPS position. "
              "Ticking one unticks the other. Use one before posting or sending photos."),
          {"gps",
           "location",
           "privacy",
           "exif",
           "metadata",
           "where taken",
           "coordinates",
           "geotag",
           "strip",
           "camera info"}},
     }},
    {QStringLiteral("Audio Tab"),
     {
         {QStringLiteral("Audio tab"),
          QStringLiteral(
              "Takes the sound out of videos, or converts music and recordings, one file "
              "or a whole folder (Single file, Batch folder). Each output is named after "
              "its source (concert.mp4 → concert_audio.mp3). Use it to keep a concert's "
              "sound, to make MP3s for a car or a phone, or to give an editor a WAV."),
          {"audio", "sound", "music", "extract", "mp3", "song", "voice", "recording", "podcast"}},
         {QStringLiteral("Output format (audio)"),
          QStringLiteral("“WAV  (PCM 16-bit — universal)”: uncompressed, what every editor takes. "
                         "“WAV  (PCM 24-bit — high quality)”: for music and film work. “MP3  "
                         "(192k)” and “MP3  (320k)”: plays everywhere; 320k is near CD quality. "
                         "“AAC  (128k)” and “AAC  (256k)”: smaller than MP3 at the same quality. "
                         "“FLAC (lossless)”: smaller than WAV, nothing lost. “M4A  (AAC in "
                         "container)”: AAC at 192k as phones and iTunes keep music."),
          {"wav", "mp3", "aac", "flac", "m4a", "bitrate", "192k", "320k", "format"}},
         {QStringLiteral("Sample rate and Extract audio only"),
          QStringLiteral(
              "Sample rate: “(keep original)” leaves it as recorded; 22050, 44100, 48000 "
              "or 96000 sets it (48000 for video work, 44100 for music; see Sample Rate "
              "above). “Extract audio only (strip video stream)” is ticked to start "
              "with, so only the sound is written; leave it ticked, as the formats here "
              "hold sound, not pictures."),
          {"hz", "sample rate", "strip video", "audio only", "no picture"}},
     }},
    {QStringLiteral("DaVinci Tab"),
     {
         {QStringLiteral("DaVinci tab"),
          QStringLiteral(
              "DaVinci Safe — one click to Resolve-ready footage: turns phone and camera "
              "videos into files that DaVinci Resolve imports, and never touches the "
              "originals (the outputs end in _davinci or _audio). Mode: Single file or "
              "Batch (whole folder). Choose a Preset, read its description under the "
              "list, then “▶  Make DaVinci Safe”.\n"
              "\n"
              "Which preset: on Linux with the free DaVinci Resolve, “🐧  DaVinci on "
              "Linux (free)” — the H.264 presets (“📱  iPhone MOV Fix”, “🎬  General "
              "DaVinci Safe”) make video that edition can't decode. Those are for "
              "Resolve Studio, or for Resolve on Windows and Mac, where they make "
              "smaller files. The tab starts at the Linux preset, or at the one you "
              "picked last."),
          {"davinci",
           "resolve",
           "edit",
           "editing",
           "editor",
           "import",
           "linux",
           "free version",
           "timeline",
           "won't import"}},
         {QStringLiteral("Preset"),
          QStringLiteral(
              "“📱  iPhone MOV Fix”: H.264 at CRF 18 (slow preset) and PCM sound in an "
              ".MP4, portrait clips made upright — for iPhone clips going into Resolve "
              "Studio, or Resolve on Windows and Mac. “🎬  General DaVinci Safe”: the "
              "same for any camera, quicker to make. “🔊  Extract Audio as WAV”: the "
              "sound only, PCM 16-bit at 48000 Hz, to edit it on its own in Resolve or "
              "Audacity; every Resolve takes it. “🐧  DaVinci on Linux (free)”: DNxHR HQ "
              "video and PCM 16-bit sound at 48000 Hz in a .MOV, at a constant frame "
              "rate and upright — what the free DaVinci Resolve on Linux needs, as it "
              "reads no H.264, H.265 or AAC. Its files are big (about 1.7 GB a minute at "
              "1080p), so Start first checks that they fit on the drive."),
          {"preset",
           "dnxhr",
           "iphone",
           "mov",
           "studio",
           "wav",
           "linux",
           "free",
           "constant frame rate",
           "out of sync",
           "drift"}},
         {QStringLiteral("Will it import?"),
          QStringLiteral(
              "“🔍  Will it import?” reads the chosen file, or the folder's videos "
              "(subfolders too when Include subfolders is ticked), and writes in the log "
              "what the free DaVinci Resolve on Linux will do with each: import it as it "
              "is; import it but misbehave (with a variable frame rate the sound drifts "
              "from the picture, with a rotation flag the picture lies on its side); or "
              "not import it (H.264 or H.265 video comes in as sound only, AAC sound "
              "comes in silent). It ends with how many are ready and how many the Linux "
              "preset would fix, and changes nothing."),
          {"import",
           "check",
           "linux",
           "will it work",
           "compatible",
           "drift",
           "out of sync",
           "sideways",
           "silent",
           "sound only",
           "no picture",
           "variable frame rate",
           "vfr"}},
     }},
    {QStringLiteral("Ringtone Tab"),
     {
         {QStringLiteral("Ringtone tab"),
          QStringLiteral(
              "iPhone Ringtone Creator: turns up to 40 seconds of any song or video into "
              "an iPhone ringtone (.m4r). Choose the Source file, the Output folder and "
              "the Output filename (.m4r is added), then under Trim (optional) the Start "
              "time and the Duration, and click “🎵  Create Ringtone (.m4r)”. A ringtone "
              "of that name already in the folder goes to the Trash. A start time past "
              "the end of the file is refused, and nothing is written."),
          {"ringtone", "ring tone", "iphone", "m4r", "tone", "call", "song", "phone"}},
         {QStringLiteral("Start time, Duration and Volume"),
          QStringLiteral(
              "Start time: where the ringtone begins in the file, as HH:MM:SS or MM:SS "
              "(00:00:15 starts 15 s in). Duration: 1 to 40 seconds, the longest an "
              "iPhone takes. Volume: 50 % to 200 %, 100% = no change; Even out volume "
              "sets the loudness instead, and the slider then plays no part. “🔊  Preview "
              "Trim” plays the part through your speakers (with ffplay); “⛔  Stop "
              "Preview” stops it."),
          {"trim",
           "cut",
           "start",
           "length",
           "seconds",
           "loud",
           "louder",
           "quiet",
           "volume",
           "preview",
           "listen",
           "play"}},
         {QStringLiteral("How to install on your iPhone"),
          QStringLiteral(
              "Easiest on any computer, Linux too: email the .m4r to yourself, open it "
              "on the iPhone and tap it to set it. Or upload it to iCloud Drive or "
              "Google Drive and open it on the iPhone, which offers “Use as Ringtone”. "
              "Or import it into GarageBand on the iPhone → Share → Ringtone. On Windows "
              "iTunes (Tones), and on a Mac the Finder, sync it over USB. Linux has no "
              "iTunes: use email or the cloud."),
          {"install",
           "email",
           "icloud",
           "google drive",
           "garageband",
           "itunes",
           "sync",
           "set ringtone",
           "linux",
           "transfer"}},
     }},
    {QStringLiteral("Settings Tab"),
     {
         {QStringLiteral("Settings tab"),
          QStringLiteral("What the other tabs start with, kept in the file .kettlereel_prefs.json "
                         "in your home folder. Change the rows, then click “💾  Save Settings”: "
                         "nothing is kept until you do, and nothing at all if one value is wrong. "
                         "The open tabs take the changed values at once; a tab with a job under "
                         "way takes them when its job ends, and the confirmation says so."),
          {"settings", "preferences", "options", "defaults", "configure", "save"}},
         {QStringLiteral("Paths: ffmpeg path and ffprobe path"),
          QStringLiteral("Under Paths, ffmpeg path and ffprobe path name the programs that do the "
                         "video and sound work. “ffmpeg” and “ffprobe” find them on the system, "
                         "where the Debian package puts them; type a full path only to use another "
                         "copy. “Check” says where the ffmpeg named is found, or that it isn't."),
          {"ffmpeg", "ffprobe", "not found", "path", "tools", "install"}},
         {QStringLiteral("Default output"),
          QStringLiteral(
              "The folder that every tab's Output folder row starts with. Empty, as it "
              "is to start with: each output goes beside its source, in the same folder. "
              "See “Where do the outputs go?”."),
          {"output folder", "save to", "destination", "where", "default folder"}},
         {QStringLiteral("Compression defaults: Default CRF, Default preset, Default audio"),
          QStringLiteral(
              "What the Compress tab starts with. Default CRF: a number from 0 to 51 "
              "(0=lossless  18=great  23=good  28=smaller), 23 to start. Default preset: "
              "the Speed preset, medium to start. Default audio: the Audio codec, “PCM "
              "16-bit (DaVinci safe — larger file)” to start, or “AAC (smaller file)”, "
              "or “Copy (no change)”."),
          {"default", "crf", "preset", "audio codec", "pcm", "aac", "compress"}},
     }},
    {QStringLiteral("Files, Folders and Running"),
     {
         {QStringLiteral("Mode: Single file, Select files, Batch"),
          QStringLiteral(
              "“Single file”: one file, chosen with “Browse…”. “Select files (2–3)” "
              "(Compress and Photos): a few files chosen together (Ctrl+click in the "
              "chooser). “Batch (whole folder)” or “Batch folder”: every file of the "
              "tab's kinds in a folder, in name order. You can also drop files or a "
              "folder from the file manager onto a tab: it fills these rows and sets the "
              "mode, and leaves out, with a note, what the tab doesn't take. Files "
              "opened with Kettlereel from the file manager go to Compress, Photos or "
              "Audio, whichever takes most of them."),
          {"mode",
           "single",
           "one file",
           "several files",
           "many files",
           "multiple",
           "batch",
           "folder",
           "whole folder",
           "all files",
           "bulk",
           "drag",
           "drop",
           "open with"}},
         {QStringLiteral("Source file, Source files and Source folder"),
          QStringLiteral(
              "What the tab works on: type a path or click “Browse…”, whose chooser "
              "offers the files that the tab takes. A file that can't be read fails with a "
              "line in the log, and the rest of the batch goes on."),
          {"browse", "open", "choose", "pick", "input", "source"}},
         {QStringLiteral("Include subfolders"),
          QStringLiteral(
              "Batch mode: also takes the files in the folders inside the source folder, "
              "and repeats those folders inside the output folder. Hidden and linked "
              "folders, and the output folder itself, are left out. Unticked, the log "
              "says how many files the subfolders hold."),
          {"subfolders",
           "sub-folders",
           "subfolder",
           "recursive",
           "nested",
           "folders inside",
           "subdirectories",
           "tree"}},
         {QStringLiteral("Skip files already done"),
          QStringLiteral(
              "Batch mode: leaves out the files whose output Kettlereel already made, "
              "with the tab's settings as they are now, and not older than them — handy "
              "to carry on after a Cancel, or when new files join a folder. Change a "
              "setting (a quality, a size) and the files are made again with it. It never "
              "takes an earlier run's outputs for new sources, nor a file made by another "
              "program. The log has a “⏭  Skipped” line for each."),
          {"already done",
           "skip",
           "resume",
           "continue",
           "carry on",
           "again",
           "only new files",
           "duplicates",
           "twice"}},
         {QStringLiteral("Where do the outputs go? (Output folder)"),
          QStringLiteral(
              "The Output folder row starts with the Settings tab's Default output, "
              "which is empty to start with. Empty: each output goes beside its source, "
              "in the same folder. A full path (/home/you/Videos/small): every output "
              "goes there, and the folder is made when missing. A folder name alone "
              "(small): on Compress, Photos and Ringtone it is made beside each source; "
              "on Convert, Audio and DaVinci it is taken from the folder Kettlereel was "
              "started in. With Include subfolders the sources' folders are repeated "
              "under it. Compress and Photos show the folder used under the row (→ "
              "Output:). An output never replaces its source; a file already there under "
              "the same name goes to the Trash (a ♻ line in the log), or where there is no Trash, "
              "the new file gets a number."),
          {"output",
           "where",
           "saved",
           "save",
           "destination",
           "find my files",
           "folder",
           "trash",
           "overwrite",
           "beside"}},
         {QStringLiteral("Rename output files"),
          QStringLiteral(
              "Names the outputs with a Base name and a number instead of after their "
              "sources: Base name 5thMay26-Kids-at-Park and Start number 001 give "
              "5thMay26-Kids-at-Park001.mp4, then …002 and so on, in the sources' order. "
              "An empty Base name gives “output”. On Compress and Photos."),
          {"rename", "name", "names", "numbering", "number", "sequence", "file names"}},
         {QStringLiteral("Trim"),
          QStringLiteral("A single file on Compress, Convert and Audio can be trimmed: “✂  Choose "
                         "the part…” opens a window with the frame at the playhead, a strip of "
                         "frames across the clip (a song shows its waveform), “Set start here” and "
                         "“Set end here”, and “▶  Play the part”; only that part is kept. The row "
                         "then shows the part, and “Whole file” goes back to all of it. A stream "
                         "copy starts at a key frame, which the window shows. For a ringtone, use "
                         "its Start time and Duration."),
          {"trim",
           "cut",
           "part",
           "shorten",
           "clip",
           "start",
           "end",
           "section",
           "beginning",
           "ending",
           "choose the part"}},
         {QStringLiteral("Join into one file"),
          QStringLiteral(
              "With Select files or Batch on Compress, Convert and Audio: puts the files "
              "one after another into a single file named after the first "
              "(clip_joined.mp4). Join order lists them from the top down, with their "
              "dates and lengths; drag a file, or use “Move up” and “Move down” (Alt+Up, "
              "Alt+Down), to change the order. With a copy format, Convert joins without "
              "encoding when the clips are alike; otherwise they are converted to match, "
              "and the log says why."),
          {"join",
           "merge",
           "combine",
           "concatenate",
           "stitch",
           "append",
           "together",
           "one file",
           "order"}},
         {QStringLiteral("Even out volume"),
          QStringLiteral("Brings the sound of every file to the same loudness (-16 LUFS, as "
                         "podcasts and online video have it), without clipping: the sound is "
                         "measured first, then the file is made louder or quieter; nothing else "
                         "about it changes. On Compress, Convert, Audio, DaVinci and Ringtone. Not "
                         "with Convert's copy formats, as a copy can't change the sound; on "
                         "Compress a copied sound is encoded as AAC for it. Each file is read "
                         "twice, so it takes longer."),
          {"volume",
           "loud",
           "louder",
           "quiet",
           "quieter",
           "normalize",
           "normalise",
           "loudness",
           "level",
           "too quiet",
           "lufs"}},
         {QStringLiteral("Remove location"),
          QStringLiteral("On Compress and Convert: leaves out where the video was recorded — the "
                         "GPS position that phones write into it. Its date and everything else "
                         "stay. For photos, use the Photos tab's “Remove location only (keeps date "
                         "and camera)”."),
          {"gps", "location", "privacy", "where recorded", "coordinates", "geotag", "position"}},
         {QStringLiteral("Start, Cancel and Open output folder"),
          QStringLiteral(
              "The tab's Start button (“▶  Start Compress”, “▶  Start Convert”, “▶  "
              "Convert Photos”, “▶  Start” on Audio, “▶  Make DaVinci Safe”) checks the "
              "form, says in a box what is missing, and begins. “⛔  Cancel” stops: the "
              "file being made is removed (the log says “⏹  Stopped”) and the sources "
              "stay as they were; Photos lets the photos under way finish first. “📂  "
              "Open output folder” opens the folder of the last file saved, or after a "
              "tree of folders, the top of it. The computer is kept from sleeping while a "
              "job runs, and the desktop tells you when it ends."),
          {"start",
           "go",
           "run",
           "begin",
           "stop",
           "cancel",
           "abort",
           "open folder",
           "show files",
           "sleep",
           "notification"}},
         {QStringLiteral("Progress and time left"),
          QStringLiteral(
              "Beside the bar: the file's number in the batch, how much of the whole "
              "batch is done and the time left for all of it (“file 3 of 12 · 37 % · "
              "0:42 left”). The time left shows once the pace has settled, a few seconds "
              "in. When the batch ends, the same place says how many files were done or "
              "failed, and their sizes before and after."),
          {"time left",
           "eta",
           "remaining",
           "how long",
           "progress",
           "percent",
           "estimate",
           "finish",
           "minutes"}},
         {QStringLiteral("Output log"),
          QStringLiteral("Says what each job does: the file started, the tool's own lines, notes "
                         "(ℹ), warnings (⚠), the result (✅ or ❌) and the sizes before and after "
                         "(“30.5 MB → 14.2 MB  (−53 %)”). Look here first when something fails."),
          {"log", "error", "errors", "failed", "details", "messages", "why"}},
     }},
    {QStringLiteral("Help Tab"),
     {
         {QStringLiteral("Searching Help"),
          QStringLiteral("Type in Search: the cards whose title or text holds what you typed stay, "
                         "and so do those that people look for by other words (smaller, WhatsApp, "
                         "GPS…). Capitals don't matter. “Clear” shows every card again."),
          {"help", "search", "find", "question", "how do i"}},
     }},
};

namespace {

// The cards take the view's width, up to a width that still reads comfortably.
constexpr int MAX_CARD_WIDTH = 1100;

// Plain text that wraps at the width the card gives it.
class WrappedLabel : public QLabel
{
public:
    // The format is set to plain because a QLabel otherwise looks at its text and may take it for
    // rich text; a body that quotes something like a tag must appear as written, with its line
    // breaks and runs of spaces kept.
    WrappedLabel(const QString &text, QWidget *parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        // Wrapping is what makes the label's height depend on its width. The layouts above it pass
        // that on, so fitCards() can ask the whole list how tall it is at a given width. Without
        // wrapping, a body would be as wide as its longest line and be cut off at the edge of the
        // view.
        setWordWrap(true);
        // Text starts at the top, so that if the label is ever taller than its text, the spare
        // room lies below the last line and the gap under the title stays the same on each card.
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
};

// The list scrolls by a tenth of its visible height per notch of the wheel, and only for a
// wheel turned over the list or its scroll bar: the other tabs' wheels are their own.
class CardScroll : public QScrollArea
{
public:
    // The cards are not handed over here. The view stays empty until buildCards() calls
    // setWidget(), and the methods below have to work in that state too.
    explicit CardScroll(QWidget *parent)
        : QScrollArea(parent)
    {
        // A wheel turned over the bar goes to the bar itself and not to wheelEvent(), and the bar
        // would scroll by its own step. The filter brings those events here. It hangs on this one
        // bar: if setVerticalScrollBar() put in another, the filter would have to be installed on
        // that one.
        verticalScrollBar()->installEventFilter(this);
    }

    // The cards as wide as the view (never wider, so nothing scrolls sideways) up to their
    // reading width, and as tall as their text needs at that width.
    void fitCards()
    {
        // Null until the cards are made. The view can be given a size before that, and
        // resizeEvent() calls this each time, so the check can't be left out.
        QWidget *cards = widget();
        if (!cards)
            return;
        // A view 800 px wide gives cards of 800 px; one 1400 px wide gives 1100 px, and the 300 px
        // left over show the viewport itself.
        const int width = std::min(viewport()->width(), MAX_CARD_WIDTH);
        // The answer comes from the cards' layout, which adds up the items that are shown and
        // skips hidden ones. That is why populate() sets what is visible first and calls this
        // afterwards.
        const int height = cards->heightForWidth(width);
        // heightForWidth() gives -1 when no shown item has a height that depends on its width.
        // This happens when a search finds nothing: the wrapped labels are all hidden, and the "No
        // results found." label doesn't wrap. The size hint then gives the height, where -1 would
        // leave the frame without any.
        cards->resize(width, height >= 0 ? height : cards->sizeHint().height());
        // A resize to the same size moves nothing, yet the shown cards may have changed.
        cards->layout()->activate();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class does its own work for the new view size first; fitCards() then has the
        // last word on how large the cards are.
        QScrollArea::resizeEvent(event);
        // A new width wraps the texts anew, so the height has to be worked out again. This can't
        // go round in a loop: the vertical bar is always shown, so a taller list doesn't make the
        // viewport narrower.
        fitCards();
    }

    // Reached in two ways: from Qt for a wheel over the list, and from eventFilter() for one over
    // the scroll bar. Both share m_pending, so a notch begun over one can be finished over the
    // other. Don't pass the event on to QScrollArea::wheelEvent(): it sends the event to the
    // scroll bar, where the filter would call this method again, without end.
    void wheelEvent(QWheelEvent *event) override
    {
        // Whole notches; a touchpad's small steps add up to them, in either direction alike.
        m_pending += event->angleDelta().y();
        // Qt counts 120 for one notch. Integer division cuts towards zero, so small steps give 0
        // until enough have come in: three steps of 50 make 50, 100 and 150, and only the third
        // gives a notch. Downwards, -150 gives -1 in the same way; rounding down would give -2 and
        // make the list scroll faster one way than the other.
        const int notches = m_pending / 120;
        // Takes out what is scrolled now and keeps the rest with its sign: of 150, 30 stays; of
        // -150, -30 stays. Setting it to 0 instead would lose part of a slow touchpad movement at
        // each notch.
        m_pending -= notches * 120;
        // Worked out at each event, so it follows the size of the window: a view 600 px high moves
        // by 60 px a notch. Below 10 px the division gives 0, and the lower bound of 1 keeps the
        // wheel from doing nothing.
        const int unit = std::max(1, viewport()->height() / 10);
        // A wheel turned away from the user counts as positive and has to move the list up, hence
        // the minus. With a unit of 60, two notches towards the user are -2 and take the bar from
        // 200 to 320. The bar holds the value within its range, so one notch up from 40 ends at 0
        // and not at -20.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * unit);
        // Accepted even when nothing moved, at either end of the list or with part of a notch, so
        // that the event doesn't go on to the widgets around the view.
        event->accept();
    }

    // Sees the events of each object this view is installed on as a filter. One is the scroll bar,
    // from the constructor; another is the widget given to setWidget(), which QScrollArea watches
    // for itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
            // The cast holds because the type was tested just above: an event of type
            // QEvent::Wheel is a QWheelEvent.
            wheelEvent(static_cast<QWheelEvent *>(event));
            // Returning true stops the event here. Otherwise the bar would handle the same wheel
            // again and add its own step to the one just made.
            return true;
        }
        // This call must stay. QScrollArea learns through its own filter that its widget changed
        // size, and sets the range of the scroll bars from that. Were it dropped, fitCards() would
        // resize the cards and the bar would still have the old range.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Lies between -119 and 119 from one event to the next, as wheelEvent() takes out whole
    // notches. It isn't cleared when the direction changes: steps back simply count against it, so
    // 100 followed by -30 leaves 70.
    int m_pending = 0; // part of a notch not yet scrolled
};

// A card takes keyboard focus, so the whole list can be read by tabbing through it (the view
// follows the focus); a screen reader reads its title as its name and its text as its
// description. The focused card shows a frame in the accent colour.
class HelpCard : public QFrame
{
public:
    // Made without a parent, and so owned by nobody until spaced() puts the card in its holder.
    // The entry's texts are copied, and the card keeps no reference to the entry.
    HelpCard(const HelpTab::Entry &entry, const QColor &focus)
        : m_focus(focus)
    {
        // The Tab key reaches the card, while a click doesn't give it focus: clicking on a text
        // leaves the focus, and with it the typing, in the search field.
        setFocusPolicy(Qt::TabFocus);
        // The name and the description belong to the card because it is the card that takes focus.
        // The two labels inside it don't, so a reader that follows the focus would otherwise find
        // a frame with nothing to say.
        setAccessibleName(entry.title);
        setAccessibleDescription(entry.body);
    }

protected:
    // Nothing is drawn here, and no state is kept. update() asks for a repaint, and paintEvent()
    // decides by hasFocus() whether the frame is there. Requests that come close together are
    // merged into one paint.
    void focusInEvent(QFocusEvent *event) override
    {
        QFrame::focusInEvent(event);
        update();
    }
    // The counterpart for leaving the card: the repaint starts from the filled background, and as
    // hasFocus() is false by then, the frame isn't drawn again.
    void focusOutEvent(QFocusEvent *event) override
    {
        QFrame::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, so that the focus frame lies on top of whatever it draws.
        QFrame::paintEvent(event);
        if (!hasFocus())
            return;
        // Made after the test for focus, so that cards without focus don't open a painter. It ends
        // with the method, as a painter on a widget must not outlive its paint event.
        QPainter painter(this);
        painter.setPen(QPen(m_focus, 2));
        // A pen 2 px wide runs half on each side of the line it follows, so the rectangle is drawn
        // 1 px inside the card. On a card 100 px wide the lines lie at 1 and 99 and cover 0 to 2
        // and 98 to 100. Without the inset, half of the left and top lines would fall outside the
        // card and be cut off.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    // Fixed when the card is made: the card has no means of changing it, so another accent colour
    // would need new cards.
    QColor m_focus;
};

// Space above and below a widget that is shown and hidden with it.
QWidget *spaced(QWidget *parent, QWidget *inner, int top, int bottom)
{
    // The parent owns the holder from the start, but it isn't yet in a layout: the caller has to
    // add it, in the place where the inner widget should appear.
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    // The space is the holder's own margin. Space added to the outer layout with addSpacing()
    // would stay behind when a search hides the card, and the hidden cards would add up to a blank
    // stretch in the list.
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    // Ownership passes to the holder here. The heading, the rule and the card all come without a
    // parent, and this makes sure they are deleted along with the list.
    inner->setParent(holder);
    layout->addWidget(inner);
    // Callers have to keep the holder and show or hide that. Hiding the inner widget would leave
    // the margins standing.
    return holder;
}

} // namespace

// The callback arrives by value and is moved on to the base class, so the parameter must not be
// used in the body below.
HelpTab::HelpTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : Tab(parent, prefs, colours, std::move(statusCb))
{
    // Makes the search row and the empty view. It reads m_colours, so it has to come after the
    // base class is set up, which the body of the constructor guarantees.
    build();
}

// Called once, from the constructor. The widgets stand in one column: the search row, a thin line,
// and the view, which takes the height that is left. No card is made here, and m_cards stays null,
// so a search text set before the tab is first shown is simply left in m_search until showEvent()
// reads it.
void HelpTab::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("🔍  Search:"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(charWidth(label, 10));
    // Unless told otherwise, the Tab key follows the order in which widgets are made. The entry is
    // made first, then Clear, then the view, so moving any of them in the code also changes the
    // way through the tab by keyboard.
    m_search = new QLineEdit(this);
    m_search->setFixedWidth(charWidth(m_search, 36) + 8);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    label->setBuddy(m_search);
    // Read as its word, not the name of the magnifier before it.
    m_search->setAccessibleName(QStringLiteral("Search"));
    // The button's own word doesn't tell what is cleared, nor that the cards come back.
    m_clear->setAccessibleDescription(QStringLiteral("Clears the search and shows every card"));
    searchRow->addWidget(label);
    searchRow->addSpacing(6);
    searchRow->addWidget(m_search);
    searchRow->addSpacing(8);
    searchRow->addWidget(m_clear);
    // Takes up the rest of the row, so that the entry, which has a fixed width, and the button
    // stay together at the left however wide the window is.
    searchRow->addStretch(1);
    column->addLayout(searchRow);
    // textChanged() is sent for changes made by code as well as by typing, and Clear depends on
    // that. onSearch() takes no argument and reads the field itself, so it can serve the button
    // too. It also uses m_scroll, which is made further down: m_search must not be given a text in
    // between.
    connect(m_search, &QLineEdit::textChanged, this, &HelpTab::onSearch);
    // Clearing an empty entry changes no text, yet still shows the whole list from its top.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Exactly one of the two branches leads to a refresh. With text in the field, clear()
        // sends textChanged(), which calls onSearch(); calling it here as well would filter the
        // list twice. With an empty field no signal comes, so it is called directly.
        if (m_search->text().isEmpty())
            onSearch();
        else
            m_search->clear();
    });

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addSpacing(6 + 4);
    column->addWidget(line);
    column->addSpacing(4);

    // populate() casts m_scroll back to CardScroll with a static_cast, which checks nothing at run
    // time. Whatever is made here must therefore be a CardScroll or derive from it.
    m_scroll = new CardScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // It takes focus, so the arrow and page keys can scroll it; a reader says what it holds.
    m_scroll->setAccessibleName(QStringLiteral("Help topics"));
    // Always shown, so that the width of the viewport doesn't depend on the length of the list. A
    // bar that came and went would narrow the viewport, wrap the texts anew and change the height
    // that had decided whether it was needed; the cards would also shift sideways between a short
    // result and a long one.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Can be off without hiding anything, as fitCards() keeps the cards at most as wide as the
    // viewport. Anything in the list that needs more width than that is cut off and can't be
    // scrolled to, so new texts have to wrap.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport shows beside the cards once it is wider than their reading width, and below
    // them when a search leaves few. It gets the same BG colour as m_cards, so that the edge
    // between the two can't be seen.
    setColours(m_scroll->viewport(), m_colours.BG);
    m_scroll->viewport()->setAutoFillBackground(true);
    // The stretch of 1 gives the view all the height that the search row and the line don't need.
    column->addWidget(m_scroll, 1);
}

// Runs each time the tab comes into view, and builds on the first. Later shows keep the cards, the
// search text and the scroll position as they were left.
void HelpTab::showEvent(QShowEvent *event)
{
    // The cards are made when the tab is first shown: most sessions never open Help, and
    // making them costs start-up time.
    if (!m_cards) {
        // Sets m_cards, and so has to come before populate(), which does nothing while that is
        // null.
        buildCards();
        // Needed even with an empty search. A new widget counts as shown unless it is hidden, so
        // without this call the "No results found." label would stand below the full list. It also
        // applies a text that was put in the field before the first show.
        populate(m_search->text());
    }
    Tab::showEvent(event);
}

// Must run no more than once. m_blocks is added to and not cleared, and setWidget() deletes the
// widget it replaces, so a second call would leave the first set of entries in m_blocks pointing
// at deleted widgets. The check of m_cards in showEvent() keeps this rule.
void HelpTab::buildCards()
{
    // The frame is as wide as the view up to a reading width, and as tall as its cards; the
    // view's scroll range follows the frame.
    m_cards = new QWidget;
    setColours(m_cards, m_colours.BG);
    m_cards->setAutoFillBackground(true);
    auto *cardsLayout = new QVBoxLayout(m_cards);
    // The view sets the frame's size (CardScroll::fitCards); the layout only fills it.
    cardsLayout->setSizeConstraint(QLayout::SetNoConstraint);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    // With no spacing here, each gap in the list comes from a holder's margins or from the strip
    // that ends a section. Two cards are 3 + 3 = 6 px apart, the first card is 6 + 3 = 9 px below
    // the rule, and from a section's last card to the next heading there are 3 + 2 + 12 = 17 px.
    cardsLayout->setSpacing(0);

    // Every card is made once; a search only shows and hides them. All parts of the list sit
    // in the one layout, so that a search settles its new size at once.
    for (const Section &section : HELP_CONTENT) {
        // Collects one section for populate(). The cards are shown each by its own match; the
        // parts (heading, rule and closing strip) are shown together when at least one card of the
        // section is.
        Block block;
        auto *heading = new SectionLabel(nullptr, section.title);
        heading->setObjectName(QStringLiteral("help_heading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(uiFont(11, true));
        heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setColours(heading, m_colours.BG, m_colours.ACCENT);
        // What goes into the parts is the holder that spaced() returns and not the heading, so
        // that the 12 px above vanish along with it.
        block.parts.append(spaced(m_cards, heading, 12, 0));

        auto *rule = new QFrame;
        // The rule is a bare frame: its look comes from the fixed height and from the filled
        // background set below, without which nothing would be seen of it.
        rule->setFixedHeight(2);
        setColours(rule, m_colours.ACCENT);
        rule->setAutoFillBackground(true);
        block.parts.append(spaced(m_cards, rule, 2, 6));
        // The heading and the rule go into the layout before the cards, which is what puts them on
        // top. std::as_const keeps the loop from detaching the list, which Qt's shared containers
        // may do when they are walked through as non-const.
        for (QWidget *part : std::as_const(block.parts))
            cardsLayout->addWidget(part);

        // Each entry becomes one card with a title and a body, wrapped in a holder, and one record
        // in the block. Position in the layout follows the order of the table, and hiding cards
        // doesn't change it, so search results keep that order and aren't ranked.
        for (const Entry &entry : section.entries) {
            auto *card = new HelpCard(entry, QColor(m_colours.ACCENT));
            card->setObjectName(QStringLiteral("help_card"));
            setColours(card, m_colours.PANEL);
            card->setAutoFillBackground(true);
            auto *cardLayout = new QVBoxLayout(card);
            // The labels are painted over the card that holds them. These margins keep them clear
            // of the outer 2 px, where HelpCard draws its focus frame; margins smaller than that
            // would let a label cover part of the frame.
            cardLayout->setContentsMargins(12, 8, 12, 8);
            cardLayout->setSpacing(0);

            auto *title = new QLabel(entry.title, card);
            title->setTextFormat(Qt::PlainText);
            // The title wraps as well as the body. An unwrapped one would insist on the width of
            // its whole text, and in a narrow window the card would then run out of the view,
            // where no sideways scrolling can reach it.
            title->setWordWrap(true);
            title->setFont(uiFont(10, true));
            title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setColours(title, m_colours.PANEL, m_colours.FG);
            cardLayout->addWidget(title);

            auto *body = new WrappedLabel(entry.body, card);
            body->setFont(uiFont(9));
            // This colour is written out here and isn't taken from m_colours, so it doesn't follow
            // a change there. Whoever changes PANEL has to see that the body can still be read on
            // it.
            setColours(body, m_colours.PANEL, QStringLiteral("#a8b8c8"));
            cardLayout->addSpacing(4);
            cardLayout->addWidget(body);

            // The holder, with its 3 px above and below, is what the record keeps and populate()
            // shows or hides. The card inside is left alone.
            QWidget *holder = spaced(m_cards, card, 3, 3);
            cardsLayout->addWidget(holder);
            QStringList keywords;
            // The texts are put in lower case once, here, so that a key press costs one
            // conversion, that of the typed text, and not one for each card. The comparisons in
            // populate() are case-sensitive, so a text stored without this step would not be found
            // where it has capitals.
            for (const QString &keyword : entry.keywords)
                keywords << keyword.toLower();
            // The fields are filled by position: widget, title, body, keywords. The title and the
            // body are both strings, so swapping them would compile without a word. The labels got
            // the texts as written; these copies are for the search alone.
            block.cards.append({holder, entry.title.toLower(), entry.body.toLower(), keywords});
        }

        // The section's own space below its last card.
        auto *end = new QWidget(m_cards);
        // The strip has no content, so the fixed height is all that gives it any room in the list.
        end->setFixedHeight(2);
        cardsLayout->addWidget(end);
        // Added to the parts only now, after the cards. Had it been there when the parts went into
        // the layout above, it would stand between the rule and the first card.
        block.parts.append(end);
        // Stores a copy, so the block has to be complete by this point: what is added to the local
        // one afterwards doesn't reach m_blocks. The copied pointers stay valid for as long as
        // m_cards lives, as all the widgets are below it.
        m_blocks.append(block);
    }

    // Last in the same layout, but never on screen together with a card: populate() shows it
    // exactly when no card matches. It then stands at the top of the list, as everything before it
    // is hidden and takes no room.
    m_noResults = new QLabel(QStringLiteral("No results found."), m_cards);
    m_noResults->setObjectName(QStringLiteral("help_no_results"));
    m_noResults->setFont(uiFont(10));
    setColours(m_noResults, m_colours.BG, QStringLiteral("#858596"));
    // Since the label is then alone in the list, these margins are what sets it apart from the
    // line under the search row. They belong to the label and disappear with it.
    m_noResults->setContentsMargins(0, 40, 0, 40);
    cardsLayout->addWidget(m_noResults);

    // Comes last, as QScrollArea asks for the layout to be in place before it is given the widget.
    // The view takes ownership of m_cards here and deletes it with itself; from now on widget()
    // isn't null and fitCards() has something to size.
    m_scroll->setWidget(m_cards);
}

// Makes and deletes nothing: it goes through all the records and sets which widgets are visible.
// Each call decides from the text alone, without regard to the call before, so it may be repeated
// freely. For "shrink" the cards for the Compress tab, the Photos tab and Resize match by their
// keywords, and of the sections just those two keep their headings.
void HelpTab::populate(const QString &search)
{
    if (!m_cards)
        return; // made, and filtered, when first shown
    // Not trimmed: a blank is a character like any other.
    const QString needle = search.toLower();
    // Two flags, one inside the other: inBlock starts afresh for each section and decides about
    // its heading, while this one gathers all sections and decides about the "No results found."
    // label.
    bool any = false;
    for (Block &block : m_blocks) {
        bool inBlock = false;
        for (Card &card : block.cards) {
            const auto holdsNeedle = [&needle](const QString &keyword) {
                // The keyword has to hold the typed text, not the other way round. "sub-fold"
                // finds the keyword "sub-folders", but typing more than the keyword says, such as
                // "sub-folders inside", doesn't. Each keyword is looked at by itself, so a match
                // can't run from the end of one into the next.
                return keyword.contains(needle);
            };
            // An empty search matches each card, which is how clearing the field brings the whole
            // list back. Otherwise the typed text is looked for as one piece, blanks included, and
            // isn't split into words. The tests go from the title to the body to the keywords and
            // stop at the first that holds. Section titles aren't compared, so they find nothing
            // by themselves.
            const bool match = needle.isEmpty() || card.title.contains(needle)
                               || card.body.contains(needle)
                               || std::any_of(card.keywords.cbegin(),
                                              card.keywords.cend(),
                                              holdsNeedle);
            // The new state is set whether or not it differs from the old; Qt returns early when
            // nothing changes. A holder set visible while the tab is hidden appears when the tab
            // is shown.
            card.widget->setVisible(match);
            inBlock = inBlock || match;
        }
        // Done after the section's cards, since inBlock is final only then. A section without a
        // match loses its heading, its rule and its closing strip, and so takes no height at all.
        for (QWidget *part : std::as_const(block.parts))
            part->setVisible(inBlock);
        any = any || inBlock;
    }
    // With an empty search each card matches and any is true, so the label is hidden. This has to
    // come before fitCards() below, which counts the label's height when it is shown.
    m_noResults->setVisible(!any);
    // Settle the new size now, so that the view's range and the top are right at once. A list
    // not on screen yet settles when it is shown, which keeps it out of the start-up time.
    if (isVisible())
        static_cast<CardScroll *>(m_scroll)->fitCards();
}

// Called by the field's textChanged() and by Clear when the field is already empty. The first show
// uses populate() directly, as a new list is at its top anyway.
void HelpTab::onSearch()
{
    populate(m_search->text());
    // Without this the bar would keep its place, and someone who had scrolled far down would see
    // the middle or the end of the new results. The list moves back to the top at each change of
    // the text, also when letters are deleted.
    m_scroll->verticalScrollBar()->setValue(0);
}
