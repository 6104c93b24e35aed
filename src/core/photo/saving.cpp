// The savers, and the colour profile they can keep.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "saving.h"

#include "formats.h"
#include "libraries.h"
#include "metadata.h"

#include <QFile>
#include <QFileInfo>

using vips::VImage;
using vips::VOption;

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

// What libjpeg holds for the optimised tables of a JPEG of `size` and `bands`: every DCT
// coefficient, 2 bytes each, the colour subsampled to a quarter below quality 90. 0 when the
// tables are not optimised, as they aren't for a picture whose coefficients pass
// JPEG_OPTIMIZE_MAX_BYTES.
qint64 jpegTablesHold(QSize size, int bands, const SaveOptions &options)
{
    if (options.format != PhotoFormat::Jpeg || !options.optimize)
        return 0;
    const qint64 pixels = qint64(size.width()) * size.height();
    const qint64 samples = bands >= 3 ? (options.quality < 90 ? pixels * 3 / 2 : pixels * 3)
                                      : pixels;
    return samples * 2 <= JPEG_OPTIMIZE_MAX_BYTES ? samples * 2 : 0;
}

} // namespace

qint64 saverHolds(const PhotoOptions &opts, QSize size)
{
    return jpegTablesHold(size, 3, saveOptionsFor(opts));
}

namespace {

// Writes the picture with the saver for options.format: to `out`, or to memory when `out` is
// null.
VipsBlob *runSaver(const VImage &picture, const char *out, const SaveOptions &options)
{
    VOption *args = VImage::option();
    switch (options.format) {
    case PhotoFormat::Jpeg:
        args->set("Q", options.quality)
            ->set("optimize_coding",
                  jpegTablesHold(QSize(picture.width(), picture.height()), picture.bands(), options)
                      > 0);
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
    // The header is enough: it says the file is there, whole enough to open, and the right size.
    const QString unreadable = QStringLiteral("The photo was written but can't be read back");
    if (QFileInfo(out).size() <= 0)
        throw PhotoError(unreadable + QStringLiteral(": the file is empty."));
    try {
        const VImage back = VImage::new_from_file((name + "[]").constData(),
                                                  VImage::option()->set("revalidate", true));
        if (back.width() != picture.width() || back.height() != picture.height())
            throw PhotoError(unreadable + QStringLiteral(" at its size."));
    } catch (const vips::VError &e) {
        throw PhotoError(unreadable + QStringLiteral(": ") + vipsMessage(e, {}));
    }
}
