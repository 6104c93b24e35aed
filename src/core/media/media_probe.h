#pragma once

#include <QString>

#include <atomic>
#include <optional>

// What a media file holds (length, size, first picture and sound, rotation, frame rates,
// transfer), read from ffprobe's report or from the program's own reader, which writes the same.

// A frame rate as ffprobe writes it ("30000/1001"); invalid when unknown ("0/0").
struct Rate
{
    qint64 num = 0;
    qint64 den = 0;

    bool isValid() const { return num > 0 && den > 0; }
    double value() const { return isValid() ? double(num) / double(den) : 0.0; }
    // "30", "30000/1001": the form ffmpeg's -r takes.
    QString text() const;
    static Rate parse(const QString &text);
    friend bool operator==(const Rate &, const Rate &) = default;
};

struct VideoStream
{
    QString codec; // ffprobe's codec_name: "h264", "hevc", "dnxhd"…
    int width = 0; // as stored, before any rotation
    int height = 0;
    int rotation = 0; // degrees of the display matrix (the rotation flag); 0 when there is none
    Rate rFrameRate;  // the base rate that all timestamps fit
    Rate avgFrameRate;
    bool interlaced = false; // a camcorder's fields, whose rate may stand as the base rate
    QString colourTransfer;  // ffprobe's color_transfer: "bt709", "arib-std-b67" (HLG)…
    QString profile;         // ffprobe's profile: "High", "Main 10"…
    QString pixelFormat;     // ffprobe's pix_fmt: "yuv420p", "yuv420p10le"…
    Rate timeBase;           // the unit of the stream's timestamps
    QString setupHash;       // the reader's hash of the decoder's setup; empty from ffprobe
    double duration = 0;     // seconds; 0 when the file doesn't say
};

struct AudioStream
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    qint64 bitRate = 0;  // bits/s; 0 when the container doesn't say (Matroska)
    QString profile;     // "LC", "HE-AAC"…
    double duration = 0; // seconds; 0 when the file doesn't say
};

// A picture stored beside the sound, as album art: a still, not a moving picture.
struct CoverPicture
{
    int index = -1;   // the stream's index in the file
    QString codec;    // "mjpeg", "png"…
    qint64 bytes = 0; // its size; 0 when unknown
};

// What ffprobe says about a media file, as far as the tabs need it.
struct MediaInfo
{
    QString error;                     // why the file could not be read; empty when it was
    QString container;                 // ffprobe's format_name ("mov,mp4,m4a,3gp,3g2,mj2")
    double duration = 0;               // seconds; 0 when unknown
    qint64 size = 0;                   // bytes
    std::optional<VideoStream> video;  // the first moving picture (cover pictures don't count)
    std::optional<AudioStream> audio;  // the first sound
    std::optional<CoverPicture> cover; // the first cover picture
    QString creationTime;              // when it was recorded, as tagged; empty when untagged

    bool ok() const { return error.isEmpty(); }
};

// Reads ffprobe's JSON report (-show_streams -show_format), or the reader's line on a file.
MediaInfo parseProbeReport(const QByteArray &json);
// The size of a PCM WAV of the file's sound, with `bytesPerSample` bytes a sample.
qint64 pcmWavBytes(const MediaInfo &info, int sampleRate, int bytesPerSample = 2);
// Runs ffprobe on one file and reads its report, and for a sound with a cover picture but no
// moving picture, the cover's size. Blocks: call it off the UI thread. Gives up (an error) once
// *stop turns true.
MediaInfo probeMedia(const QString &path,
                     const QString &ffprobePath,
                     const std::atomic<bool> *stop = nullptr);
