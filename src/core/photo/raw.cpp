// Camera RAW through LibRaw.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "raw.h"

#include "memory_budget.h"
#include "metadata.h"
#include "resize.h"
#include "saving.h"

#include <QFile>
#include <QPointF>

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>

using vips::VImage;

namespace {

// A camera RAW has no resolution of its own. LibRaw's and dcraw's own TIFFs say 300 dpi, so the
// same picture prints at the same size from here as from them.
constexpr double RAW_DPI = 300;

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
    claim->take(held + saverHolds(opts, target));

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

} // namespace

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
