// Loading a photo at the size it is needed.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "loading.h"

#include "core/files/names.h"
#include "core/media_types.h"
#include "jpeg_check.h"
#include "libraries.h"
#include "memory_budget.h"
#include "metadata.h"
#include "raw.h"
#include "resize.h"
#include "saving.h"

#include <QFile>

#include <algorithm>

using vips::VImage;
using vips::VOption;

namespace {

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
    // A copy: the string belongs to this image, which the shrink-on-load reopen replaces.
    const QByteArray loader = img.get_typeof("vips-loader") != 0 ? img.get_string("vips-loader")
                                                                 : "";
    if (loader == "jpegload")
        checkJpegWhole(path);
    // Loaders that hold the whole picture while they decode it: libjpeg keeps every DCT
    // coefficient (16 bits) of a progressive JPEG, libpng decodes an interlaced PNG whole,
    // libwebp and libheif always do, and ImageMagick holds four 16-bit samples a pixel.
    // Baseline JPEG, plain PNG and TIFF are decoded a strip at a time.
    const bool interlaced = img.get_typeof("interlaced") != 0 && img.get_int("interlaced") != 0;
    const qint64 storedSamples = qint64(img.width()) * img.height() * img.bands();
    const qint64 sampleSize = vips_format_sizeof(img.format());
    qint64 held = 0;
    if (loader == "jpegload" && interlaced)
        held = storedSamples * 2;
    else if ((loader == "pngload" && interlaced) || loader == "heifload")
        held = storedSamples * sampleSize;
    else if (loader == "magickload")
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
    if (shrink > 1 && loader == "jpegload")
        img = openImage(name, VIPS_ACCESS_SEQUENTIAL, VImage::option()->set("shrink", shrink));
    else if (shrink > 1 && loader == "webpload")
        img = openImage(name, VIPS_ACCESS_SEQUENTIAL, VImage::option()->set("scale", 1.0 / shrink));
    if (orientation != 1 && !turns)
        img.remove(VIPS_META_ORIENTATION);

    const qint64 sample = qint64(vips_format_sizeof(img.format())) * img.bands();
    // libwebp decodes at the scaled size.
    if (loader == "webpload")
        held = sample * img.width() * img.height();
    // A turn holds the scaled picture whole, too.
    if (turns)
        held += sample * target.width() * target.height();
    checkDecodeMemory(held, stored.width(), stored.height());
    // A streamed decode holds a few strips; a turn or an unscaled picture is held whole.
    claim->take(std::max(held,
                         sample * img.width() * img.height() / (turns || target == upright ? 1 : 8)
                             + 3 * qint64(target.width()) * target.height())
                + saverHolds(opts, target));

    img = resizeTo(flattened(img), onSide ? target.transposed() : target);
    // Turning a picture reads it out of order, which a streamed decode can't do: the picture
    // is turned once it is in memory, at its new size.
    if (turns)
        img = img.copy_memory().autorot();
    return withResolution(img);
}

} // namespace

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

VImage loadImage(const QString &path)
{
    MemoryClaim claim;
    return loadScaled(path, PhotoOptions(), &claim);
}
