#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vips {
class VImage;
}

// Photo conversion: one photo file (camera RAW through LibRaw, anything else through libvips)
// in, one image file out, optionally scaled and stripped of personal metadata. No widgets; a
// PhotoJob runs one conversion on a pool thread.

enum class PhotoFormat { Jpeg, Png, Tiff, WebP, Bmp };

// What the window shows for an output format and how its files are named.
struct PhotoFormatInfo
{
    PhotoFormat format;
    QString name;      // as the window lists it
    QString extension; // of the files it writes
    QString note;      // shown below the format box
    bool quality;      // whether the quality setting means anything for it
};

// Every output format, in the order the window lists them.
const QList<PhotoFormatInfo> &photoFormats();
const PhotoFormatInfo &photoFormatInfo(PhotoFormat format);
// The format the window calls `name` ("JPEG", "WebP"…), if any.
std::optional<PhotoFormat> photoFormatNamed(const QString &name);
QString outputExtension(PhotoFormat format);
bool qualityApplies(PhotoFormat format);

// A photo is opened only up to this many pixels, which bounds the memory one job can take.
constexpr qint64 MAX_PIXELS = 500'000'000;

enum class ResizeMode { None, Width, Pct, LongSide };

// What one job is told; filled on the UI thread, read only by the job.
struct PhotoOptions
{
    PhotoFormat outFmt = PhotoFormat::Jpeg;
    int quality = 85; // 50 to 100; JPEG and WebP only
    ResizeMode resize = ResizeMode::None;
    int maxW = 1920;     // read by `Width` only
    int pct = 50;        // read by `Pct` only
    int longSide = 1920; // read by `LongSide` only
    bool stripExif = false;
    // Only the GPS position goes (EXIF and XMP); the date, the camera and the rest stay.
    // stripExif, which takes it all, wins.
    bool removeLocation = false;
};

// Which decoders this build has. Both are linked in ours; the setter lets tests see the
// program as a build without one of them.
struct PhotoLibraries
{
    bool raw = true;
    bool image = true;
};
PhotoLibraries photoLibraries();
void setPhotoLibraries(PhotoLibraries libraries);

// Install hints for the notices and the "Missing library" box.
QString rawDecoderMissingLine();
QString imageLibraryMissingLine();
QString missingLibraryBoxText();

// The failure of one job; what() is the text of its error line.
class PhotoError : public std::runtime_error
{
public:
    explicit PhotoError(const QString &text)
        : std::runtime_error(text.toStdString())
    {}
};

// The size `applyResize` gives a w × h image: `Width` bounds the width and `LongSide` the longer
// side, and neither enlarges (the other side follows, truncated); `Pct` scales both sides,
// truncated and at least 1.
QSize resizeSize(int w, int h, const PhotoOptions &opts);

// How an output is written.
struct SaveOptions
{
    PhotoFormat format = PhotoFormat::Jpeg;
    int quality = -1;            // JPEG, WebP; -1: not given
    bool optimize = false;       // JPEG: optimised Huffman tables
    bool lzw = false;            // TIFF
    bool strip = false;          // drop EXIF, XMP, IPTC and comments; the colour profile stays
    bool removeLocation = false; // drop the GPS position from EXIF and XMP
};
SaveOptions saveOptionsFor(const PhotoOptions &opts);

// Photos decoded side by side share a memory budget: each decode claims the bytes its header
// says it will take, waits (first come, first served) while the others hold too much, and gives
// them back when the claim goes.
class MemoryClaim
{
public:
    MemoryClaim() = default;
    ~MemoryClaim();
    MemoryClaim(const MemoryClaim &) = delete;
    MemoryClaim &operator=(const MemoryClaim &) = delete;

    // Once per claim. A claim above the whole budget waits until it has all of it.
    void take(qint64 bytes);

private:
    qint64 m_bytes = 0;
};
// What all photo decodes together may claim: a quarter of the machine's memory, within bounds.
qint64 photoMemoryBudget();
// The most that one photo's decode may hold: a decoder that holds the whole picture (LibRaw,
// and libvips' loaders for progressive JPEG, interlaced PNG, WebP, HEIC and BMP) is not started
// on a photo that would take more. The budget, unless a test sets another; 0 puts it back.
qint64 photoDecodeLimit();
void setPhotoDecodeLimit(qint64 bytes);
// How many photos a batch converts at once: one per core, up to a few.
int photoThreads();

// Decodes the whole photo, upright as its orientation tag says and without alpha or palette,
// with a resolution always (the photo's own, else 72 dpi; 300 dpi for camera RAW) and, for
// camera RAW, the date and camera in EXIF fields. Throws. (A conversion decodes only at the
// size it needs.)
vips::VImage loadImage(const QString &path);
// The image scaled by opts (the same image when nothing changes). Throws.
vips::VImage applyResize(const vips::VImage &img, const PhotoOptions &opts);
// Writes the image to `out` in options.format, whatever out's extension. Throws.
void saveImage(const vips::VImage &img, const QString &out, const SaveOptions &options);

// An XMP packet without its GPS properties (any whose name starts with "GPS" in any case, as
// exif:GPSLatitude or a drone maker's GpsLongitude); the same bytes when it names none, and
// empty when it names some but can't be read as XML.
QByteArray xmpWithoutLocation(const QByteArray &xmp);

// Loads, resizes and saves on the calling thread: empty on success, else the error's text. A
// save that fails part-way leaves nothing at `out`.
QString convertPhoto(const QString &src, const QString &out, const PhotoOptions &opts);

// The log line that stands before a failed photo's result.
QString photoErrorLine(const QString &error);

// Frees what the image library keeps for the calling thread; a pool thread calls it after each
// photo, so an idle thread holds no picture buffers.
void endPhotoThreadWork();
