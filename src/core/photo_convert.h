#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vips {
class VImage;
}

// Photo conversion: one photo file (camera RAW through LibRaw, anything else through libvips)
// in, one image file out, optionally scaled and stripped of personal metadata. No widgets; a
// PhotoJob runs one conversion on a pool thread.

inline const QStringList RAW_FORMATS = {
    QStringLiteral(".nef"),
    QStringLiteral(".cr2"),
    QStringLiteral(".cr3"),
    QStringLiteral(".arw"),
    QStringLiteral(".orf"),
    QStringLiteral(".rw2"),
    QStringLiteral(".dng"),
    QStringLiteral(".raf"),
};
inline const QStringList STD_FORMATS = {
    QStringLiteral(".jpg"),
    QStringLiteral(".jpeg"),
    QStringLiteral(".png"),
    QStringLiteral(".tiff"),
    QStringLiteral(".tif"),
    QStringLiteral(".bmp"),
    QStringLiteral(".webp"),
    // iPhone photos. libheif turns them by their own rotation boxes and libvips then drops
    // the EXIF orientation, so they are turned once, never twice.
    QStringLiteral(".heic"),
    QStringLiteral(".heif"),
};
inline const QStringList ALL_INPUT = RAW_FORMATS + STD_FORMATS;

inline const QStringList OUT_FORMATS = {
    QStringLiteral("JPEG"),
    QStringLiteral("PNG"),
    QStringLiteral("TIFF"),
    QStringLiteral("WebP"),
    QStringLiteral("BMP"),
};
inline const QMap<QString, QString> FORMAT_NOTES = {
    {QStringLiteral("JPEG"),
     QStringLiteral("Best for sharing & web. Small files. Lossy — quality slider applies.")},
    {QStringLiteral("PNG"),
     QStringLiteral("Lossless. Larger files. Good for graphics or when quality must be perfect.")},
    {QStringLiteral("TIFF"),
     QStringLiteral("Lossless. Very large files. Use for archiving or print work.")},
    {QStringLiteral("WebP"),
     QStringLiteral("Modern web format. Smaller than JPEG at same quality. Not all apps support "
                    "it.")},
    {QStringLiteral("BMP"),
     QStringLiteral("Uncompressed Windows bitmap. Very large. Rarely needed.")},
};

// ".jpg" for JPEG, else a dot and the lower-cased name (".tiff", ".webp").
QString outputExtension(const QString &fmt);
// Whether the quality setting means anything for the format (JPEG and WebP).
bool qualityApplies(const QString &fmt);

// A photo is opened only up to this many pixels, which bounds the memory one job can take.
constexpr qint64 MAX_PIXELS = 500'000'000;

enum class ResizeMode { None, Width, Pct };

// What one job is told; filled on the UI thread, read only by the job.
struct PhotoOptions
{
    QString outFmt = QStringLiteral("JPEG");
    int quality = 85; // 50 to 100; JPEG and WebP only
    ResizeMode resize = ResizeMode::None;
    int maxW = 1920; // read by `width` only
    int pct = 50;    // read by `pct` only
    bool stripExif = false;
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

// The size `_apply_resize` gives a w × h image: `width` bounds the width and never enlarges
// (the height follows, truncated); `pct` scales both sides, truncated and at least 1.
QSize resizeSize(int w, int h, const PhotoOptions &opts);

// How an output is written.
struct SaveOptions
{
    QString format;        // one of OUT_FORMATS
    int quality = -1;      // JPEG, WebP; -1: not given
    bool optimize = false; // JPEG: optimised Huffman tables
    bool lzw = false;      // TIFF
    bool strip = false;    // drop EXIF, XMP, IPTC and comments; the colour profile stays
};
SaveOptions buildSaveKwargs(const PhotoOptions &opts);

// Decodes a photo, upright as its orientation tag says and without alpha or palette. Throws.
vips::VImage loadImage(const QString &path);
// The image scaled by opts (the same image when nothing changes). Throws.
vips::VImage applyResize(const vips::VImage &img, const PhotoOptions &opts);
// Writes the image to `out` in kwargs.format, whatever out's extension. Throws.
void saveImage(const vips::VImage &img, const QString &out, const SaveOptions &kwargs);

// Loads, resizes and saves on the calling thread: empty on success, else the error's text. A
// save that fails part-way leaves nothing at `out`.
QString convertPhoto(const QString &src, const QString &out, const PhotoOptions &opts);

// The log line that stands before a failed photo's result.
QString photoErrorLine(const QString &error);

// Frees what the image library keeps for the calling thread; a pool thread calls it after each
// photo, so an idle thread holds no picture buffers.
void endPhotoThreadWork();
