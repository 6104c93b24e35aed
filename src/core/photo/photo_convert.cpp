// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "photo_convert.h"

#include "core/files/names.h"
#include "core/media_types.h"

#include <QFile>
#include <QMutex>
#include <QPointF>
#include <QThread>
#include <QWaitCondition>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include <unistd.h>

using vips::VError;
using vips::VImage;
using vips::VOption;

namespace {

PhotoLibraries g_libraries;
std::atomic<qint64> g_decodeLimit = 0;

// The libvips loaders of the formats that the program takes (BMP comes through ImageMagick's).
// Every other loader is blocked: a file of any other kind, whatever its name, could otherwise
// be an SVG, PDF, GIF or text file that asks for gigabytes from a few bytes.
constexpr const char *ALLOWED_LOADERS[] = {
    "VipsForeignLoadJpeg",
    "VipsForeignLoadPng",
    "VipsForeignLoadTiff",
    "VipsForeignLoadWebp",
    "VipsForeignLoadHeif",
    "VipsForeignLoadMagick",
};

// libvips' warnings on a thread that is watching them go to its list instead of the terminal.
thread_local QStringList *g_threadWarnings = nullptr;

void noteWarning(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    if (g_threadWarnings && (level & G_LOG_LEVEL_WARNING))
        g_threadWarnings->append(QString::fromUtf8(message).trimmed());
    else
        g_log_default_handler(domain, level, message, data);
}

// The warnings that libvips gives on this thread while the watch lives.
class WarningWatch
{
public:
    WarningWatch()
        : m_outer(g_threadWarnings)
    {
        g_threadWarnings = &m_lines;
    }
    ~WarningWatch() { g_threadWarnings = m_outer; }
    WarningWatch(const WarningWatch &) = delete;
    WarningWatch &operator=(const WarningWatch &) = delete;

    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    QStringList *m_outer;
};

void initVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (vips_init("kettlereel") != 0)
            throw PhotoError(QStringLiteral("The image library could not start."));
        // Each job reads its files once. A cache would only keep them open and could hand out
        // an old picture for a file that has changed on disk since.
        vips_cache_set_max(0);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char *loader : ALLOWED_LOADERS)
            vips_operation_block_set(loader, FALSE);
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, noteWarning, nullptr);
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

// Refuses a decode that would hold more than one photo may, before it holds anything.
void checkDecodeMemory(qint64 bytes, qint64 w, qint64 h)
{
    const qint64 limit = photoDecodeLimit();
    if (bytes <= limit)
        return;
    constexpr qint64 mebibyte = 1024 * 1024;
    throw PhotoError(QStringLiteral("Decoding this photo (%1 × %2 pixels) would take about "
                                    "%3 MiB of memory, above the limit of %4 MiB for one photo "
                                    "on this computer.")
                         .arg(w)
                         .arg(h)
                         .arg((bytes + mebibyte - 1) / mebibyte)
                         .arg(limit / mebibyte));
}

// The size a picture of upright size `size` is scaled to; refused when it can't be made.
QSize targetSize(QSize size, const PhotoOptions &opts)
{
    const QSize target = resizeSize(size.width(), size.height(), opts);
    if (target.width() < 1 || target.height() < 1)
        throw PhotoError(QStringLiteral("The photo can't be resized to %1 × %2 pixels.")
                             .arg(target.width())
                             .arg(target.height()));
    if (target != size && qint64(target.width()) * target.height() > MAX_PIXELS)
        throw PhotoError(QStringLiteral("Resized to %1 × %2 the photo would be above %3 "
                                        "megapixels.")
                             .arg(target.width())
                             .arg(target.height())
                             .arg(MAX_PIXELS / 1'000'000));
    return target;
}

VImage resizeTo(const VImage &img, QSize size)
{
    if (size == QSize(img.width(), img.height()))
        return img;
    return img.resize(double(size.width()) / img.width(),
                      VImage::option()
                          ->set("vscale", double(size.height()) / img.height())
                          ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

// ---- resolution ------------------------------------------------------------------------------

// libvips keeps resolution in pixels per millimetre.
constexpr double MM_PER_INCH = 25.4;
// What viewers and editors take for a photo that gives no resolution. libvips would write its
// own default, one pixel per millimetre: 25.4 dpi.
constexpr double UNKNOWN_DPI = 72;
// A camera RAW has no resolution of its own. LibRaw's and dcraw's own TIFFs say 300 dpi, so the
// same picture prints at the same size from here as from them.
constexpr double RAW_DPI = 300;
// Beyond these a resolution is nonsense, and libvips would write it into EXIF as garbage.
constexpr double LOWEST_DPI = 1;
constexpr double HIGHEST_DPI = 100'000;

// The number that libvips' text of an EXIF value starts with ("300/1 (300, Rational, …)" or
// "2 (Inch, Short, …)"); 0 when the field is missing or holds none.
double exifNumber(const VImage &img, const char *field)
{
    const GType type = img.get_typeof(field);
    if (type != VIPS_TYPE_REF_STRING && type != G_TYPE_STRING)
        return 0;
    const QByteArray text = QByteArray(img.get_string(field)).trimmed();
    const QByteArray number = text.left(text.indexOf(' '));
    const qsizetype slash = number.indexOf('/');
    const double value = slash < 0
                             ? number.toDouble()
                             : number.left(slash).toDouble() / number.mid(slash + 1).toDouble();
    return std::isfinite(value) ? value : 0;
}

bool sensibleResolution(double xres, double yres)
{
    const auto sensible = [](double perMm) {
        return perMm >= LOWEST_DPI / MM_PER_INCH && perMm <= HIGHEST_DPI / MM_PER_INCH;
    };
    // One pixel per millimetre both ways is libvips' "none given" (ImageMagick's is 0).
    return sensible(xres) && sensible(yres) && !(xres == 1.0 && yres == 1.0);
}

// The picture at `xres` × `yres` pixels per mm, which the savers say in `unit` ("in", "cm").
VImage withResolution(const VImage &img, double xres, double yres, const char *unit)
{
    VImage copy = img.copy(VImage::option()->set("xres", xres)->set("yres", yres));
    copy.set(VIPS_META_RESOLUTION_UNIT, unit);
    return copy;
}

// The picture at `dpi` both ways, said in inches, as most programs show it.
VImage withDpi(const VImage &img, double dpi)
{
    return withResolution(img, dpi / MM_PER_INCH, dpi / MM_PER_INCH, "in");
}

// The picture with a resolution that the savers write as it is: its own; else the one its EXIF
// gives, which libvips' WebP loader doesn't read; else UNKNOWN_DPI.
VImage withResolution(const VImage &img)
{
    if (sensibleResolution(img.xres(), img.yres()))
        return img;
    // ResolutionUnit is inches when missing; 1 says the numbers only give the shape of a pixel.
    const double unit = img.get_typeof("exif-ifd0-ResolutionUnit") != 0
                            ? exifNumber(img, "exif-ifd0-ResolutionUnit")
                            : 2;
    const double mmPerUnit = unit == 2 ? MM_PER_INCH : unit == 3 ? 10 : 0;
    if (mmPerUnit > 0) {
        const double xres = exifNumber(img, "exif-ifd0-XResolution") / mmPerUnit;
        const double yres = exifNumber(img, "exif-ifd0-YResolution") / mmPerUnit;
        if (sensibleResolution(xres, yres))
            return withResolution(img, xres, yres, unit == 3 ? "cm" : "in");
    }
    return withDpi(img, UNKNOWN_DPI);
}

// libvips reports several lines, the most telling first; one log line takes them all. Its
// buffer serves the whole process and only grows, so it is emptied once read. Some loaders
// (libpng's) fail with nothing there and say why only in warnings: then those are the text.
QString vipsMessage(const VError &e, const QStringList &warnings = {})
{
    vips_error_clear();
    QStringList lines = QString::fromUtf8(e.what()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        lines = warnings;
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

void freePicture(VipsImage *, void *data)
{
    g_free(data);
}

// In a half-size picture each colour comes from its own site of the sensor's 2 × 2 block, a
// quarter pixel from the block's centre, where a demosaiced picture has every colour. Red and
// blue are resampled to the centre (Catmull-Rom, as small integer filters, which libvips runs
// fast), so that edges don't gain coloured fringes.
VImage centreColours(const VImage &img, const std::array<QPointF, 3> &sites)
{
    // Weights of the neighbours at −2…2 for the value a quarter pixel ahead of a sample, and
    // a quarter behind; each row sums to 128.
    static const std::vector<double> AHEAD = {0, -9, 111, 29, -3};
    static const std::vector<double> BEHIND = {-3, 29, 111, -9, 0};
    const auto mask = [](double shift, bool vertical) {
        const std::vector<double> &weights = shift > 0 ? AHEAD : BEHIND;
        VImage m = VImage::new_from_memory(const_cast<double *>(weights.data()),
                                           weights.size() * sizeof(double),
                                           vertical ? 1 : 5,
                                           vertical ? 5 : 1,
                                           1,
                                           VIPS_FORMAT_DOUBLE)
                       .copy_memory();
        m.set("scale", 128.0);
        m.set("offset", 0.0);
        return m;
    };
    std::vector<VImage> bands;
    for (int colour = 0; colour < 3; ++colour) {
        // The value at the centre lies `shift` away from the colour's own sample.
        VImage band = img[colour];
        const double dx = -sites[colour].x();
        const double dy = -sites[colour].y();
        if (dx != 0)
            band = band.conv(mask(dx, false),
                             VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
        if (dy != 0)
            band = band.conv(mask(dy, true),
                             VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
        bands.push_back(band);
    }
    return VImage::bandjoin(bands).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// What LibRaw reads of when and with what a photo was taken.
struct RawFacts
{
    QByteArray date; // as EXIF writes it, "2009:07:21 13:03:20"; empty when unknown
    QByteArray make;
    QByteArray model;
};

RawFacts rawFacts(const LibRaw &raw)
{
    RawFacts facts;
    // LibRaw made the timestamp from the camera's own date and time with mktime(); localtime
    // gives them back.
    const time_t stamp = raw.imgdata.other.timestamp;
    tm local{};
    char date[20];
    if (stamp > 0 && localtime_r(&stamp, &local)
        && std::strftime(date, sizeof(date), "%Y:%m:%d %H:%M:%S", &local) == 19)
        facts.date = date;
    const auto text = [](const char *field, size_t size) {
        return QByteArray(field, qsizetype(strnlen(field, size))).trimmed();
    };
    facts.make = text(raw.imgdata.idata.make, sizeof(raw.imgdata.idata.make));
    facts.model = text(raw.imgdata.idata.model, sizeof(raw.imgdata.idata.model));
    return facts;
}

// The camera RAW scaled as opts say; LibRaw makes it upright. The claim is told what the decode
// will take once the header has said how big the sensor is.
VImage decodeRaw(const QString &path, const PhotoOptions &opts, MemoryClaim *claim, RawFacts *facts)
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
    *facts = rawFacts(*raw);
    const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
    checkPixels(sizes.raw_width, sizes.raw_height);
    checkPixels(sizes.width, sizes.height);
    // The sensor's flip says how to turn the picture upright; flips 4 to 7 are quarter turns.
    const QSize upright = (sizes.flip & 4) ? QSize(sizes.height, sizes.width)
                                           : QSize(sizes.width, sizes.height);
    const QSize target = targetSize(upright, opts);
    // Half size takes each 2 × 2 block of the sensor as one pixel, with no demosaicing: a
    // quarter of the work and memory, and at half the size or less the picture shows what the
    // demosaiced one would. Only ordinary 2 × 2 colour filters have such blocks.
    const bool half = 2 * target.width() <= upright.width()
                      && 2 * target.height() <= upright.height()
                      && raw->imgdata.idata.filters >= 1000 && raw->imgdata.idata.colors == 3
                      && !raw->is_fuji_rotated();
    // Where each colour sits in a block, in half-size pixels from the block's centre.
    std::array<QPointF, 3> sites;
    const int flip = sizes.flip;
    if (half) {
        std::array<int, 3> count = {};
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 2; ++col) {
                // Colour 3 is the second green.
                int colour = raw->COLOR(row, col);
                if (colour == 3)
                    colour = 1;
                if (colour < 0 || colour > 2)
                    continue;
                sites[colour] += QPointF((col - 0.5) / 2, (row - 0.5) / 2);
                ++count[colour];
            }
        }
        for (int colour = 0; colour < 3; ++colour)
            sites[colour] /= std::max(1, count[colour]);
        raw->imgdata.params.half_size = 1;
        // The picture is turned upright after the colours are lined up, in sensor order.
        raw->imgdata.params.user_flip = 0;
    }
    const qint64 pixels = qint64(sizes.width) * sizes.height;
    // The sensor's data, LibRaw's working picture of four 16-bit samples a pixel, our copy.
    const qint64 held = qint64(sizes.raw_width) * sizes.raw_height * 2
                        + (half ? pixels * 2 : pixels * 8) + (half ? pixels / 4 : pixels) * 3;
    checkDecodeMemory(held, sizes.width, sizes.height);
    claim->take(held);

    check(raw->unpack());
    check(raw->dcraw_process());
    if (damaged)
        throw PhotoError(QStringLiteral("RAW decoder: the file is damaged or cut short."));
    int width = 0, height = 0, colours = 0, bits = 0;
    raw->get_mem_image_format(&width, &height, &colours, &bits);
    if (colours != 3 || bits != 8 || width <= 0 || height <= 0)
        throw PhotoError(QStringLiteral("RAW decoder: unexpected picture layout."));
    // LibRaw writes the finished picture straight into the memory the image will own, and goes
    // before any scaling starts, so its working buffers and the picture never meet a third copy.
    const size_t bytes = size_t(width) * height * 3;
    void *data = g_try_malloc(bytes);
    if (!data)
        throw PhotoError(QStringLiteral("RAW decoder: not enough memory for the picture."));
    const int copied = raw->copy_mem_image(data, width * 3, 0);
    raw.reset();
    if (copied != LIBRAW_SUCCESS) {
        g_free(data);
        check(copied);
    }
    VImage img;
    try {
        img = VImage::new_from_memory(data, bytes, width, height, 3, VIPS_FORMAT_UCHAR);
    } catch (...) {
        g_free(data);
        throw;
    }
    // The picture's memory lives as long as the image that shows it.
    g_signal_connect(img.get_image(), "postclose", G_CALLBACK(freePicture), data);
    if (!half)
        return resizeTo(img, target);

    img = resizeTo(centreColours(img, sites), (flip & 4) ? target.transposed() : target);
    // LibRaw's flips are EXIF orientations by another numbering.
    static constexpr int ORIENTATION_OF_FLIP[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    const int orientation = ORIENTATION_OF_FLIP[flip & 7];
    if (orientation == 1)
        return img;
    img = img.copy_memory().copy();
    img.set(VIPS_META_ORIENTATION, orientation);
    return img.autorot();
}

// The camera RAW as decodeRaw gives it, with RAW_DPI and the date and camera as EXIF fields,
// which the savers write into a new EXIF block. The RAW's GPS position is never passed on.
VImage loadRaw(const QString &path, const PhotoOptions &opts, MemoryClaim *claim)
{
    RawFacts facts;
    VImage img = withDpi(decodeRaw(path, opts, claim, &facts), RAW_DPI);
    if (!facts.date.isEmpty()) {
        img.set("exif-ifd0-DateTime", facts.date.constData());
        img.set("exif-ifd2-DateTimeOriginal", facts.date.constData());
    }
    if (!facts.make.isEmpty())
        img.set("exif-ifd0-Make", facts.make.constData());
    if (!facts.model.isEmpty())
        img.set("exif-ifd0-Model", facts.model.constData());
    return img;
}

// ---- everything else -------------------------------------------------------------------------

// Whether a JPEG's data ends before its picture does. libjpeg pads a picture whose data runs
// out with grey and only warns, and libvips does not always see that warning before the output
// is written; so the structure is walked first: every scan's entropy-coded data must be
// followed by the end-of-image marker, and a Huffman-coded picture needs at least one bit for
// each 8 × 8 block of its size. Anything else wrong is left for libjpeg to report.
bool jpegCutShort(const uchar *data, qsizetype size)
{
    qsizetype at = 2; // after the start-of-image marker
    // The next marker's code, past bytes that belong to no segment and fill bytes; -1 at the
    // end of the file.
    const auto nextMarker = [&]() -> int {
        for (;;) {
            const auto *ff = static_cast<const uchar *>(std::memchr(data + at, 0xFF, size - at));
            if (!ff)
                return -1;
            at = ff - data + 1;
            while (at < size && data[at] == 0xFF)
                ++at;
            if (at >= size)
                return -1;
            const int code = data[at++];
            if (code != 0)
                return code;
        }
    };
    bool scanned = false;
    bool arithmetic = false;
    qint64 width = 0;
    qint64 height = 0;
    qint64 entropyBytes = 0;
    for (;;) {
        const int marker = nextMarker();
        if (marker < 0)
            return true;
        if (marker == 0xD9) {
            if (!scanned || arithmetic || width == 0 || height == 0)
                return false;
            const qint64 blocks = ((width + 7) / 8) * ((height + 7) / 8);
            return entropyBytes * 8 < blocks;
        }
        // Markers that stand alone: start of image, restarts, TEM.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (at + 2 > size)
            return true;
        const int length = (data[at] << 8) | data[at + 1];
        if (length < 2)
            return false;
        if (at + length > size)
            return true;
        // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC
            && length >= 7) {
            height = (data[at + 3] << 8) | data[at + 4];
            width = (data[at + 5] << 8) | data[at + 6];
            arithmetic = marker >= 0xC9;
        }
        at += length;
        if (marker != 0xDA)
            continue;
        // Start of scan: entropy-coded data up to the next marker that is neither a stuffed
        // zero nor a restart.
        scanned = true;
        const qsizetype start = at;
        for (;;) {
            const auto *ff = static_cast<const uchar *>(std::memchr(data + at, 0xFF, size - at));
            if (!ff)
                return true;
            at = ff - data + 1;
            while (at < size && data[at] == 0xFF)
                ++at;
            if (at >= size)
                return true;
            const uchar code = data[at];
            if (code != 0 && (code < 0xD0 || code > 0xD7))
                break;
            ++at;
        }
        // Back to the 0xFF before the marker, for nextMarker.
        --at;
        entropyBytes += at - start;
    }
}

void checkJpegWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return; // libjpeg says what is wrong
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    QByteArray copy;
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }
    if (data[0] == 0xFF && data[1] == 0xD8 && jpegCutShort(data, size))
        throw PhotoError(QStringLiteral("The JPEG file is cut short: its picture data ends "
                                        "early."));
}

// The name libvips' loader gives the format it reads ("gifload" gives "GIF").
QString loaderFormat(GType type)
{
    auto *objectClass = static_cast<VipsObjectClass *>(g_type_class_ref(type));
    QString name = QString::fromUtf8(objectClass->nickname);
    g_type_class_unref(objectClass);
    name = name.section(u'_', 0, 0);
    if (name.endsWith(QLatin1String("load")))
        name.chop(4);
    return name.toUpper();
}

// Refuses a file that no loader of the program's formats reads, naming the format it holds,
// before any loader reads more than its first bytes.
void checkLoader(const QString &path, const QByteArray &name)
{
    const char *found = vips_foreign_find_load((name + "[]").constData());
    if (!found) {
        // The "[]" that keeps brackets in the name from being read as options is no part of it.
        throw PhotoError(vipsMessage(VError()).replace(QLatin1String("[]\""), QLatin1String("\"")));
    }
    const GType type = g_type_from_name(found);
    const auto is = [type](const char *loader) {
        return g_type_is_a(type, g_type_from_name(loader));
    };
    if (is("VipsForeignLoadMagick")) {
        // ImageMagick reads hundreds of formats; of them the program takes BMP only.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(2) != "BM")
            throw PhotoError(QStringLiteral("The file is not a photo in a format this program "
                                            "takes (JPEG, PNG, TIFF, WebP, BMP, HEIC or camera "
                                            "RAW)."));
        return;
    }
    if (std::none_of(std::begin(ALLOWED_LOADERS), std::end(ALLOWED_LOADERS), is))
        throw PhotoError(QStringLiteral("The file holds %1 data, not a photo in a format this "
                                        "program takes (JPEG, PNG, TIFF, WebP, BMP, HEIC or "
                                        "camera RAW).")
                             .arg(loaderFormat(type)));
}

VImage openImage(const QByteArray &name, VipsAccess access, VOption *options = VImage::option())
{
    // "[]" ends the name, so brackets in a file's own name are never read as load options.
    return VImage::new_from_file((name + "[]").constData(),
                                 options->set("access", access)
                                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

// Transparent parts come out white, as on a page; a float picture becomes ordinary sRGB.
VImage flattened(VImage img)
{
    // A float picture holds linear light from 0 to 1 (scRGB), and the savers would write those
    // numbers as they stand: all but black.
    if (img.interpretation() == VIPS_INTERPRETATION_scRGB)
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    if (!img.has_alpha())
        return img;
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
    return img;
}

int orientationOf(const VImage &img)
{
    return img.get_typeof(VIPS_META_ORIENTATION) != 0 ? img.get_int(VIPS_META_ORIENTATION) : 1;
}

// The picture scaled to `target` (in its upright size) and turned upright. A loader that can
// decode at ½, ¼ or ⅛ of the size does so when the photo is to shrink at least that much;
// Lanczos3 then takes it to the exact size, as from the whole picture.
VImage loadStandard(const QString &path, const PhotoOptions &opts, MemoryClaim *claim)
{
    initVips();
    const QByteArray name = QFile::encodeName(path);
    checkLoader(path, name);
    // Opening reads only the header, so an absurd size is refused before any decoding.
    VImage img = openImage(name, VIPS_ACCESS_SEQUENTIAL);
    checkPixels(img.width(), img.height());
    const char *loader = img.get_typeof("vips-loader") != 0 ? img.get_string("vips-loader") : "";
    if (std::strcmp(loader, "jpegload") == 0)
        checkJpegWhole(path);
    // Loaders that hold the whole picture while they decode it: libjpeg keeps every DCT
    // coefficient (16 bits) of a progressive JPEG, libpng decodes an interlaced PNG whole,
    // libwebp and libheif always do, and ImageMagick holds four 16-bit samples a pixel.
    // Baseline JPEG, plain PNG and TIFF are decoded a strip at a time.
    const bool interlaced = img.get_typeof("interlaced") != 0 && img.get_int("interlaced") != 0;
    const qint64 storedSamples = qint64(img.width()) * img.height() * img.bands();
    const qint64 sampleSize = vips_format_sizeof(img.format());
    qint64 held = 0;
    if (std::strcmp(loader, "jpegload") == 0 && interlaced)
        held = storedSamples * 2;
    else if ((std::strcmp(loader, "pngload") == 0 && interlaced)
             || std::strcmp(loader, "heifload") == 0)
        held = storedSamples * sampleSize;
    else if (std::strcmp(loader, "magickload") == 0)
        held = qint64(img.width()) * img.height() * 8;

    const int orientation = orientationOf(img);
    const bool turns = orientation > 1 && orientation <= 8;
    // Orientations 5 to 8 are quarter turns: the stored picture lies on its side.
    const bool onSide = orientation >= 5 && orientation <= 8;
    const QSize stored(img.width(), img.height());
    const QSize upright = onSide ? stored.transposed() : stored;
    const QSize target = targetSize(upright, opts);

    const double reduction = std::min(double(upright.width()) / target.width(),
                                      double(upright.height()) / target.height());
    // A half-size decode is a true reduced transform; a quarter and an eighth are cruder, so
    // they are used only where Lanczos3 still halves the size after them.
    const int shrink = reduction >= 16 ? 8 : reduction >= 8 ? 4 : reduction >= 2 ? 2 : 1;
    if (shrink > 1 && std::strcmp(loader, "jpegload") == 0)
        img = openImage(name, VIPS_ACCESS_SEQUENTIAL, VImage::option()->set("shrink", shrink));
    else if (shrink > 1 && std::strcmp(loader, "webpload") == 0)
        img = openImage(name, VIPS_ACCESS_SEQUENTIAL, VImage::option()->set("scale", 1.0 / shrink));
    if (orientation != 1 && !turns)
        img.remove(VIPS_META_ORIENTATION);

    const qint64 sample = qint64(vips_format_sizeof(img.format())) * img.bands();
    // libwebp decodes at the scaled size.
    if (std::strcmp(loader, "webpload") == 0)
        held = sample * img.width() * img.height();
    // A turn holds the scaled picture whole, too.
    if (turns)
        held += sample * target.width() * target.height();
    checkDecodeMemory(held, stored.width(), stored.height());
    // A streamed decode holds a few strips; a turn or an unscaled picture is held whole.
    claim->take(std::max(held,
                         sample * img.width() * img.height() / (turns || target == upright ? 1 : 8)
                             + 3 * qint64(target.width()) * target.height()));

    img = resizeTo(flattened(img), onSide ? target.transposed() : target);
    // Turning a picture reads it out of order, which a streamed decode can't do: the picture
    // is turned once it is in memory, at its new size.
    if (turns)
        img = img.copy_memory().autorot();
    return withResolution(img);
}

// The names of the picture's metadata fields.
QList<QByteArray> fieldNames(const VImage &img)
{
    QList<QByteArray> names;
    gchar **fields = vips_image_get_fields(img.get_image());
    for (gchar **field = fields; *field; ++field)
        names.append(*field);
    g_strfreev(fields);
    return names;
}

// A copy without the metadata that can say who, where or with what a photo was taken. The
// colour profile stays, so colours don't change.
VImage withoutPersonalMetadata(const VImage &img)
{
    VImage copy = img.copy();
    for (const QByteArray &name : fieldNames(copy)) {
        if (name != VIPS_META_ICC_NAME && name != VIPS_META_RESOLUTION_UNIT
            && !name.startsWith("vips-"))
            copy.remove(name.constData());
    }
    return copy;
}

// A copy without the GPS position. The savers rebuild the EXIF block from the fields, and leave
// out what has no field (libexif drops tags it can't name as it reads), so the GPS fields go and
// the GPS directory with them.
VImage withoutLocation(const VImage &img)
{
    VImage copy = img.copy();
    for (const QByteArray &name : fieldNames(copy)) {
        if (name.startsWith("exif-ifd3-"))
            copy.remove(name.constData());
    }
    if (copy.get_typeof(VIPS_META_XMP_NAME) != 0) {
        size_t length = 0;
        const void *data = copy.get_blob(VIPS_META_XMP_NAME, &length);
        const QByteArray xmp = QByteArray::fromRawData(static_cast<const char *>(data),
                                                       qsizetype(length));
        const QByteArray kept = xmpWithoutLocation(xmp);
        if (kept.isEmpty())
            copy.remove(VIPS_META_XMP_NAME);
        else if (kept != xmp)
            vips_image_set_blob_copy(copy.get_image(), VIPS_META_XMP_NAME, kept.data(), kept.size());
    }
    return copy;
}

// libvips' PNG saver writes EXIF only over a block it was given. A picture whose EXIF is fields
// alone (a camera RAW's date and camera) gets an empty one: a little-endian TIFF header and an
// IFD0 of no entries, which the saver fills from the fields.
VImage withExifBlock(const VImage &img)
{
    if (img.get_typeof(VIPS_META_EXIF_NAME) != 0)
        return img;
    const QList<QByteArray> names = fieldNames(img);
    if (std::none_of(names.begin(), names.end(), [](const QByteArray &name) {
            return name.startsWith("exif-ifd");
        }))
        return img;
    static constexpr unsigned char EMPTY_EXIF[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0,
                                                   8,   0,   0,   0,   0, 0, 0,   0,   0,  0};
    VImage copy = img.copy();
    vips_image_set_blob_copy(copy.get_image(), VIPS_META_EXIF_NAME, EMPTY_EXIF, sizeof(EMPTY_EXIF));
    return copy;
}

// A property that says where: exif:GPSLatitude and its kin, or a maker's own (DJI's
// drone-dji:GpsLatitude).
bool isLocation(QStringView name)
{
    return name.startsWith(u"gps", Qt::CaseInsensitive);
}

} // namespace

QByteArray xmpWithoutLocation(const QByteArray &xmp)
{
    // Some writers pad the packet with zero bytes, which XML doesn't allow.
    qsizetype end = xmp.size();
    while (end > 0 && xmp.at(end - 1) == '\0')
        --end;
    QXmlStreamReader reader(xmp.left(end));
    QByteArray out;
    QXmlStreamWriter writer(&out);
    bool removed = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Invalid:
            break;
        case QXmlStreamReader::StartDocument:
            // A packet rarely has an XML declaration; none is added.
            if (!reader.documentVersion().isEmpty())
                writer.writeCurrentToken(reader);
            break;
        case QXmlStreamReader::StartElement: {
            if (isLocation(reader.name())) {
                reader.skipCurrentElement();
                removed = true;
                break;
            }
            // Names and declarations are copied as written: the writer's own namespace handling
            // would move declarations and make up prefixes.
            writer.writeStartElement(reader.qualifiedName().toString());
            const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
                const QString prefix = declaration.prefix().toString();
                writer.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns")
                                                       : QStringLiteral("xmlns:") + prefix,
                                      declaration.namespaceUri().toString());
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (isLocation(attribute.name()))
                    removed = true;
                else
                    writer.writeAttribute(attribute.qualifiedName().toString(),
                                          attribute.value().toString());
            }
            break;
        }
        default:
            writer.writeCurrentToken(reader);
        }
    }
    if (!reader.hasError())
        return removed ? out : xmp;
    // Unreadable: it goes whole when it may hold a position, else it stays as it was.
    return xmp.toLower().contains("gps") ? QByteArray() : xmp;
}

namespace {

// First come, first served: a large claim is never passed over by the small ones behind it.
class PhotoMemory
{
public:
    explicit PhotoMemory(qint64 budget)
        : m_budget(budget)
        , m_free(budget)
    {}

    qint64 take(qint64 bytes)
    {
        bytes = std::clamp<qint64>(bytes, 1, m_budget);
        QMutexLocker lock(&m_mutex);
        const quint64 ticket = m_nextTicket++;
        while (ticket != m_serving || bytes > m_free)
            m_changed.wait(&m_mutex);
        m_free -= bytes;
        ++m_serving;
        m_changed.wakeAll();
        return bytes;
    }

    void give(qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_free += bytes;
        m_changed.wakeAll();
    }

private:
    const qint64 m_budget;
    QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_free;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

PhotoMemory &photoMemory()
{
    static PhotoMemory memory(photoMemoryBudget());
    return memory;
}

} // namespace

MemoryClaim::~MemoryClaim()
{
    if (m_bytes > 0)
        photoMemory().give(m_bytes);
}

void MemoryClaim::take(qint64 bytes)
{
    if (m_bytes == 0)
        m_bytes = photoMemory().take(bytes);
}

qint64 photoDecodeLimit()
{
    const qint64 limit = g_decodeLimit;
    return limit > 0 ? limit : photoMemoryBudget();
}

void setPhotoDecodeLimit(qint64 bytes)
{
    g_decodeLimit = bytes;
}

qint64 photoMemoryBudget()
{
    constexpr qint64 mebibyte = 1024 * 1024;
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    return std::clamp(memory / 4, 512 * mebibyte, 4096 * mebibyte);
}

int photoThreads()
{
    // Each photo's decode runs on one core; libvips spreads the scaling and the save.
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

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
    case ResizeMode::LongSide:
        if (w >= h && w > opts.longSide)
            return {opts.longSide, int(qint64(h) * opts.longSide / w)};
        if (h > w && h > opts.longSide)
            return {int(qint64(w) * opts.longSide / h), opts.longSide};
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
    options.removeLocation = opts.removeLocation;
    if (qualityApplies(opts.outFmt))
        options.quality = opts.quality;
    options.optimize = opts.outFmt == PhotoFormat::Jpeg;
    options.lzw = opts.outFmt == PhotoFormat::Tiff;
    return options;
}

namespace {

// The photo decoded, scaled as opts say and upright; see loadStandard and loadRaw.
VImage loadScaled(const QString &path, const PhotoOptions &opts, MemoryClaim *claim)
{
    if (rawPhotoExtensions().contains(nameSuffix(baseName(path)))) {
        if (!photoLibraries().raw)
            throw PhotoError(QStringLiteral("LibRaw (the RAW decoder) is not installed, so RAW "
                                            "files cannot be opened."));
        initVips();
        return loadRaw(path, opts, claim);
    }
    return loadStandard(path, opts, claim);
}

} // namespace

VImage loadImage(const QString &path)
{
    MemoryClaim claim;
    return loadScaled(path, PhotoOptions(), &claim);
}

VImage applyResize(const VImage &img, const PhotoOptions &opts)
{
    if (opts.resize == ResizeMode::None)
        return img;
    return resizeTo(img, targetSize(QSize(img.width(), img.height()), opts));
}

namespace {

// Writes the picture with the saver for options.format: to `out`, or to memory when `out` is
// null.
VipsBlob *runSaver(const VImage &picture, const char *out, const SaveOptions &options)
{
    VOption *args = VImage::option();
    switch (options.format) {
    case PhotoFormat::Jpeg:
        args->set("Q", options.quality)->set("optimize_coding", options.optimize);
        if (!out)
            return picture.jpegsave_buffer(args);
        picture.jpegsave(out, args);
        break;
    case PhotoFormat::Png:
        if (!out)
            return picture.pngsave_buffer(args);
        picture.pngsave(out, args);
        break;
    case PhotoFormat::Tiff:
        args->set("compression",
                  options.lzw ? VIPS_FOREIGN_TIFF_COMPRESSION_LZW
                              : VIPS_FOREIGN_TIFF_COMPRESSION_NONE);
        if (!out)
            return picture.tiffsave_buffer(args);
        picture.tiffsave(out, args);
        break;
    case PhotoFormat::WebP:
        args->set("Q", options.quality);
        if (!out)
            return picture.webpsave_buffer(args);
        picture.webpsave(out, args);
        break;
    case PhotoFormat::Bmp:
        args->set("format", "BMP");
        if (!out)
            return picture.magicksave_buffer(args);
        picture.magicksave(out, args);
        break;
    }
    return nullptr;
}

// Whether the saver writes the picture's colour profile. libpng, for one, refuses a profile
// whose PCS illuminant is not D50 (Display P3 and Rec. 2020 ones often) and writes the picture
// without it, which then shows as sRGB with the wrong colours. One pixel with the same profile
// is written to memory and read back.
bool saverKeepsProfile(const VImage &picture, const SaveOptions &options)
{
    size_t length = 0;
    const void *profile = picture.get_blob(VIPS_META_ICC_NAME, &length);
    VImage probe = VImage::black(1, 1, VImage::option()->set("bands", picture.bands()))
                       .cast(picture.format())
                       .copy(VImage::option()->set("interpretation", picture.interpretation()));
    vips_image_set_blob_copy(probe.get_image(), VIPS_META_ICC_NAME, profile, length);
    SaveOptions plain;
    plain.format = options.format;
    plain.quality = 90;
    WarningWatch watch;
    VipsBlob *blob = runSaver(probe, nullptr, plain);
    size_t size = 0;
    const void *bytes = vips_blob_get(blob, &size);
    const VImage back = VImage::new_from_buffer(bytes, size, "").copy_memory();
    vips_area_unref(VIPS_AREA(blob));
    return watch.lines().isEmpty() && back.get_typeof(VIPS_META_ICC_NAME) != 0;
}

// The picture in sRGB, with the sRGB profile, when the saver can't carry its own profile.
// Grey and RGB only: libvips itself turns CMYK into sRGB for the savers that have no CMYK.
VImage withProfileTheSaverKeeps(const VImage &picture, const SaveOptions &options)
{
    const VipsInterpretation kind = picture.interpretation();
    if (picture.get_typeof(VIPS_META_ICC_NAME) == 0
        || (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_RGB16
            && kind != VIPS_INTERPRETATION_B_W && kind != VIPS_INTERPRETATION_GREY16)
        || saverKeepsProfile(picture, options))
        return picture;
    return picture.icc_transform("srgb",
                                 VImage::option()
                                     ->set("embedded", true)
                                     ->set("depth",
                                           picture.format() == VIPS_FORMAT_USHORT ? 16 : 8));
}

} // namespace

void saveImage(const VImage &img, const QString &out, const SaveOptions &options)
{
    VImage kept = options.strip            ? withoutPersonalMetadata(img)
                  : options.removeLocation ? withoutLocation(img)
                                           : img;
    if (options.format == PhotoFormat::Png)
        kept = withExifBlock(kept);
    const VImage picture = withProfileTheSaverKeeps(kept, options);
    // The saver is named, so the path is taken as it stands and never read for options.
    const QByteArray name = QFile::encodeName(out);
    // A saver warns, and goes on, when it leaves out part of what it was given.
    WarningWatch watch;
    runSaver(picture, name.constData(), options);
    if (!watch.lines().isEmpty())
        throw PhotoError(QStringLiteral("The image library could not write all of the photo: ")
                         + watch.lines().join(QStringLiteral("; ")));
}

QString convertPhoto(const QString &src, const QString &out, const PhotoOptions &opts)
{
    // libvips decodes while it writes: a picture that breaks off half-way has already begun
    // the output, and that file goes with the failure.
    bool writing = false;
    QString error;
    WarningWatch warnings;
    try {
        // Messages left from earlier jobs would open this one's error line.
        initVips();
        vips_error_clear();
        MemoryClaim claim;
        const VImage img = loadScaled(src, opts, &claim);
        writing = true;
        saveImage(img, out, saveOptionsFor(opts));
        return {};
    } catch (const VError &e) {
        error = vipsMessage(e, warnings.lines());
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
