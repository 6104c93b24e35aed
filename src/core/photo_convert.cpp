// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "photo_convert.h"

#include "media_types.h"
#include "paths.h"

#include <QFile>

#include <libraw/libraw.h>

#include <climits>
#include <cmath>
#include <mutex>

using vips::VError;
using vips::VImage;

namespace {

PhotoLibraries g_libraries;

void initVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_init("kettlereel") != 0)
            throw PhotoError(QStringLiteral("The image library could not start."));
        // Each job reads its files once. A cache would only keep them open and could hand out
        // an old picture for a file that has changed on disk since.
        vips_cache_set_max(0);
    });
}

void checkPixels(qint64 w, qint64 h)
{
    if (w <= 0 || h <= 0)
        throw PhotoError(QStringLiteral("The photo has no pixels (%1 × %2).").arg(w).arg(h));
    if (w * h > MAX_PIXELS)
        throw PhotoError(QStringLiteral("The photo claims to be %1 × %2 pixels (%3 megapixels); "
                                        "photos above %4 megapixels are not opened.")
                             .arg(w)
                             .arg(h)
                             .arg(w * h / 1'000'000)
                             .arg(MAX_PIXELS / 1'000'000));
}

// libvips reports several lines, the most telling first; one log line takes them all. Its
// buffer serves the whole process and only grows, so it is emptied once read.
QString vipsMessage(const VError &e)
{
    vips_error_clear();
    QStringList lines = QString::fromUtf8(e.what()).split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    lines.removeDuplicates();
    return lines.isEmpty() ? QStringLiteral("The image library failed.") : lines.join(u"; ");
}

// ---- camera RAW -----------------------------------------------------------------------------

// LibRaw reports damaged data through this, and by default prints it; a damaged file fails the
// job instead of giving a half-grey picture.
void noteDataError(void *data, const char *, const int)
{
    *static_cast<bool *>(data) = true;
}

void quietMemoryError(void *, const char *, const char *) {}

void freeProcessed(VipsImage *, void *processed)
{
    LibRaw::dcraw_clear_mem(static_cast<libraw_processed_image_t *>(processed));
}

VImage loadRaw(const QString &path)
{
    bool damaged = false;
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(noteDataError, &damaged);
    raw->set_memerror_handler(quietMemoryError, nullptr);
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 8;

    const auto check = [](int rc) {
        if (rc != LIBRAW_SUCCESS)
            throw PhotoError(QStringLiteral("RAW decoder: ")
                             + QString::fromUtf8(libraw_strerror(rc)));
    };
    check(raw->open_file(QFile::encodeName(path).constData()));
    checkPixels(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height);
    checkPixels(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
    check(raw->unpack());
    check(raw->dcraw_process());
    if (damaged)
        throw PhotoError(QStringLiteral("RAW decoder: the file is damaged or cut short."));
    int rc = LIBRAW_SUCCESS;
    libraw_processed_image_t *processed = raw->dcraw_make_mem_image(&rc);
    if (!processed)
        check(rc == LIBRAW_SUCCESS ? LIBRAW_UNSPECIFIED_ERROR : rc);
    raw.reset();
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->colors != 3 || processed->bits != 8) {
        LibRaw::dcraw_clear_mem(processed);
        throw PhotoError(QStringLiteral("RAW decoder: unexpected picture layout."));
    }
    VImage img;
    try {
        img = VImage::new_from_memory(processed->data,
                                      processed->data_size,
                                      processed->width,
                                      processed->height,
                                      3,
                                      VIPS_FORMAT_UCHAR);
    } catch (...) {
        LibRaw::dcraw_clear_mem(processed);
        throw;
    }
    // The picture's memory lives as long as the image that shows it.
    g_signal_connect(img.get_image(), "postclose", G_CALLBACK(freeProcessed), processed);
    return img;
}

// ---- everything else -------------------------------------------------------------------------

VImage openImage(const QByteArray &name, VipsAccess access)
{
    // "[]" ends the name, so brackets in a file's own name are never read as load options.
    return VImage::new_from_file((name + "[]").constData(),
                                 VImage::option()
                                     ->set("access", access)
                                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

VImage loadStandard(const QString &path)
{
    initVips();
    const QByteArray name = QFile::encodeName(path);
    // Opening reads only the header, so an absurd size is refused before any decoding.
    VImage img = openImage(name, VIPS_ACCESS_SEQUENTIAL);
    checkPixels(img.width(), img.height());

    const int orientation = img.get_typeof(VIPS_META_ORIENTATION) != 0
                                ? img.get_int(VIPS_META_ORIENTATION)
                                : 1;
    if (orientation > 1 && orientation <= 8) {
        // Turning a picture reads it out of order, which a streamed decode can't do.
        img = openImage(name, VIPS_ACCESS_RANDOM).autorot();
    } else if (orientation != 1) {
        img.remove(VIPS_META_ORIENTATION);
    }

    // A float picture holds linear light from 0 to 1 (scRGB), and the savers would write those
    // numbers as they stand: all but black.
    if (img.interpretation() == VIPS_INTERPRETATION_scRGB)
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);

    if (img.has_alpha()) {
        // Transparent parts come out white, as on a page.
        const bool grey = img.bands() == 2;
        // CMYK's white is no ink at all.
        const double white = img.interpretation() == VIPS_INTERPRETATION_CMYK ? 0.0
                             : img.format() == VIPS_FORMAT_USHORT             ? 65535.0
                             : vips_band_format_isfloat(img.format())         ? 1.0
                                                                              : 255.0;
        img = img.flatten(
            VImage::option()->set("background", std::vector<double>(img.bands() - 1, white)));
        if (grey)
            img = img.colourspace(img.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16
                                                                     : VIPS_INTERPRETATION_sRGB);
    }
    return img;
}

// A copy without the metadata that can say who, where or with what a photo was taken. The
// colour profile stays, so colours don't change.
VImage withoutPersonalMetadata(const VImage &img)
{
    VImage copy = img.copy();
    gchar **fields = vips_image_get_fields(copy.get_image());
    for (gchar **field = fields; *field; ++field) {
        const QByteArray name(*field);
        if (name == VIPS_META_ICC_NAME || name == VIPS_META_RESOLUTION_UNIT
            || name.startsWith("vips-"))
            continue;
        copy.remove(*field);
    }
    g_strfreev(fields);
    return copy;
}

} // namespace

const QList<PhotoFormatInfo> &photoFormats()
{
    static const QList<PhotoFormatInfo> FORMATS = {
        {PhotoFormat::Jpeg,
         QStringLiteral("JPEG"),
         QStringLiteral(".jpg"),
         QStringLiteral("Best for sharing & web. Small files. Lossy — quality slider applies."),
         true},
        {PhotoFormat::Png,
         QStringLiteral("PNG"),
         QStringLiteral(".png"),
         QStringLiteral("Lossless. Larger files. Good for graphics or when quality must be "
                        "perfect."),
         false},
        {PhotoFormat::Tiff,
         QStringLiteral("TIFF"),
         QStringLiteral(".tiff"),
         QStringLiteral("Lossless. Very large files. Use for archiving or print work."),
         false},
        {PhotoFormat::WebP,
         QStringLiteral("WebP"),
         QStringLiteral(".webp"),
         QStringLiteral("Modern web format. Smaller than JPEG at same quality. Not all apps "
                        "support it."),
         true},
        {PhotoFormat::Bmp,
         QStringLiteral("BMP"),
         QStringLiteral(".bmp"),
         QStringLiteral("Uncompressed Windows bitmap. Very large. Rarely needed."),
         false},
    };
    return FORMATS;
}

const PhotoFormatInfo &photoFormatInfo(PhotoFormat format)
{
    // The table lists the formats in the enum's order.
    return photoFormats().at(int(format));
}

std::optional<PhotoFormat> photoFormatNamed(const QString &name)
{
    for (const PhotoFormatInfo &info : photoFormats()) {
        if (info.name == name)
            return info.format;
    }
    return std::nullopt;
}

QString outputExtension(PhotoFormat format)
{
    return photoFormatInfo(format).extension;
}

bool qualityApplies(PhotoFormat format)
{
    return photoFormatInfo(format).quality;
}

PhotoLibraries photoLibraries()
{
    return g_libraries;
}

void setPhotoLibraries(PhotoLibraries libraries)
{
    g_libraries = libraries;
}

QString rawDecoderMissingLine()
{
    return QStringLiteral("LibRaw (the RAW decoder) — needed for NEF/RAW files.  "
                          "Install:  sudo apt install libraw20");
}

QString imageLibraryMissingLine()
{
    return QStringLiteral("libvips (the image library) — needed for all photo conversion.  "
                          "Install:  sudo apt install libvips42");
}

QString missingLibraryBoxText()
{
    return QStringLiteral("The image library (libvips) is not installed.\n\n"
                          "Install it with:  sudo apt install libvips42\n"
                          "then restart Kettlereel.");
}

QSize resizeSize(int w, int h, const PhotoOptions &opts)
{
    switch (opts.resize) {
    case ResizeMode::None:
        break;
    case ResizeMode::Width:
        if (w > opts.maxW)
            return {opts.maxW, int(qint64(h) * opts.maxW / w)};
        break;
    case ResizeMode::Pct: {
        const double factor = opts.pct / 100.0;
        const auto side = [factor](int n) {
            const double scaled = std::trunc(n * factor);
            return scaled < 1 ? 1 : scaled > INT_MAX ? INT_MAX : int(scaled);
        };
        return {side(w), side(h)};
    }
    }
    return {w, h};
}

SaveOptions saveOptionsFor(const PhotoOptions &opts)
{
    SaveOptions options;
    options.format = opts.outFmt;
    options.strip = opts.stripExif;
    if (qualityApplies(opts.outFmt))
        options.quality = opts.quality;
    options.optimize = opts.outFmt == PhotoFormat::Jpeg;
    options.lzw = opts.outFmt == PhotoFormat::Tiff;
    return options;
}

VImage loadImage(const QString &path)
{
    if (rawPhotoExtensions().contains(nameSuffix(baseName(path)))) {
        if (!photoLibraries().raw)
            throw PhotoError(QStringLiteral("LibRaw (the RAW decoder) is not installed, so RAW "
                                            "files cannot be opened."));
        initVips();
        return loadRaw(path);
    }
    return loadStandard(path);
}

VImage applyResize(const VImage &img, const PhotoOptions &opts)
{
    const QSize size = resizeSize(img.width(), img.height(), opts);
    if (opts.resize == ResizeMode::None
        || (opts.resize == ResizeMode::Width && size == QSize(img.width(), img.height())))
        return img;
    if (size.width() < 1 || size.height() < 1)
        throw PhotoError(QStringLiteral("The photo can't be resized to %1 × %2 pixels.")
                             .arg(size.width())
                             .arg(size.height()));
    if (qint64(size.width()) * size.height() > MAX_PIXELS)
        throw PhotoError(QStringLiteral("Resized to %1 × %2 the photo would be above %3 "
                                        "megapixels.")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(MAX_PIXELS / 1'000'000));
    return img.resize(double(size.width()) / img.width(),
                      VImage::option()
                          ->set("vscale", double(size.height()) / img.height())
                          ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

void saveImage(const VImage &img, const QString &out, const SaveOptions &options)
{
    const VImage picture = options.strip ? withoutPersonalMetadata(img) : img;
    // The saver is named, so the path is taken as it stands and never read for options.
    const QByteArray name = QFile::encodeName(out);
    switch (options.format) {
    case PhotoFormat::Jpeg:
        picture.jpegsave(name.constData(),
                         VImage::option()
                             ->set("Q", options.quality)
                             ->set("optimize_coding", options.optimize));
        break;
    case PhotoFormat::Png:
        picture.pngsave(name.constData());
        break;
    case PhotoFormat::Tiff:
        picture.tiffsave(name.constData(),
                         VImage::option()->set("compression",
                                               options.lzw ? VIPS_FOREIGN_TIFF_COMPRESSION_LZW
                                                           : VIPS_FOREIGN_TIFF_COMPRESSION_NONE));
        break;
    case PhotoFormat::WebP:
        picture.webpsave(name.constData(), VImage::option()->set("Q", options.quality));
        break;
    case PhotoFormat::Bmp:
        picture.magicksave(name.constData(), VImage::option()->set("format", "BMP"));
        break;
    }
}

QString convertPhoto(const QString &src, const QString &out, const PhotoOptions &opts)
{
    // libvips decodes while it writes: a picture that breaks off half-way has already begun
    // the output, and that file goes with the failure.
    bool writing = false;
    QString error;
    try {
        // Messages left from earlier jobs would open this one's error line.
        initVips();
        vips_error_clear();
        const VImage img = applyResize(loadImage(src), opts);
        writing = true;
        saveImage(img, out, saveOptionsFor(opts));
        return {};
    } catch (const VError &e) {
        error = vipsMessage(e);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (writing)
        QFile::remove(out);
    return error.isEmpty() ? QStringLiteral("Unknown error.") : error;
}

QString photoErrorLine(const QString &error)
{
    return QStringLiteral("  ❌  Error: %1\n").arg(error);
}

void endPhotoThreadWork()
{
    vips_thread_shutdown();
}
