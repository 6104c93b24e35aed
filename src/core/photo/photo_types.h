#pragma once

#include <QString>

#include <stdexcept>

// What every stage of the photo engine shares: the output formats, what a job is told, how an
// output is written, the pixel limit and the error that fails a job. No libvips here.

enum class PhotoFormat { Jpeg, Png, Tiff, WebP, Bmp };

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

// The failure of one job; what() is the text of its error line.
class PhotoError : public std::runtime_error
{
public:
    explicit PhotoError(const QString &text)
        : std::runtime_error(text.toStdString())
    {}
};
