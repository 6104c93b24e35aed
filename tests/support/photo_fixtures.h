#pragma once

// Photo files made on the spot for the photo tests: pictures written through libvips with
// chosen bands, orientation and metadata, and a small camera RAW (DNG) written with libtiff.
// Include this before any Qt header: glib's headers use a name that Qt turns into a macro.

#include <vips/vips8>

#include <tiffio.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct Picture
{
    int width = 64;
    int height = 48;
    int bands = 3; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    bool sixteenBit = false;
    int orientation = 0;     // EXIF orientation 1–8; 0 writes none
    bool cameraTags = false; // Make, Model, the date taken and a GPS position in EXIF
    bool xmp = false;        // a creator and a GPS position
    double dpi = 0;          // 0 leaves libvips' default (1 pixel per mm)
    bool iptc = false;
    bool icc = false;     // an sRGB colour profile
    bool palette = false; // PNG only: an 8-bit palette
    bool cmyk = false;    // with 3 or 4 bands: CMYK (and alpha), through libvips's own profile
    bool linear = false;  // with 3 or 4 bands: float linear light (scRGB), alpha still 0–255
};

// What the picture shows. Colour: mid grey, with a red block in the top-left corner and a blue
// one in the top-right, each a quarter of the sides. Grey: the blocks are white and black.
// With alpha, the left half is fully transparent and the right half opaque.
inline const std::vector<double> PICTURE_GREY = {128, 128, 128};
inline const std::vector<double> PICTURE_RED = {255, 0, 0};
inline const std::vector<double> PICTURE_BLUE = {0, 0, 255};

inline vips::VImage makePicture(const Picture &pic)
{
    const int colours = pic.bands >= 3 ? 3 : 1;
    const bool alpha = pic.bands == 2 || pic.bands == 4;
    const int scale = pic.sixteenBit ? 257 : 1;
    std::vector<uint16_t> pixels(size_t(pic.width) * pic.height * pic.bands);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const bool top = y < pic.height / 4;
            std::vector<double> colour = PICTURE_GREY;
            if (top && x < pic.width / 4)
                colour = PICTURE_RED;
            else if (top && x >= pic.width - pic.width / 4)
                colour = PICTURE_BLUE;
            uint16_t *px = &pixels[(size_t(y) * pic.width + x) * pic.bands];
            if (colours == 3) {
                for (int b = 0; b < 3; ++b)
                    px[b] = uint16_t(colour[b] * scale);
            } else {
                // Red shows as white and blue as black.
                px[0] = uint16_t((colour == PICTURE_RED    ? 255
                                  : colour == PICTURE_BLUE ? 0
                                                           : 128)
                                 * scale);
            }
            if (alpha)
                px[colours] = uint16_t(x < pic.width / 2 ? 0 : 255 * scale);
        }
    }
    // libvips keeps its own copy of the pixels: the vectors go at the end of this function.
    VipsImage *image = nullptr;
    if (pic.sixteenBit) {
        image = vips_image_new_from_memory_copy(pixels.data(),
                                                pixels.size() * sizeof(uint16_t),
                                                pic.width,
                                                pic.height,
                                                pic.bands,
                                                VIPS_FORMAT_USHORT);
    } else {
        const std::vector<uint8_t> bytes(pixels.begin(), pixels.end());
        image = vips_image_new_from_memory_copy(bytes.data(),
                                                bytes.size(),
                                                pic.width,
                                                pic.height,
                                                pic.bands,
                                                VIPS_FORMAT_UCHAR);
    }
    if (!image)
        throw vips::VError();
    vips::VImage img(image, vips::STEAL);
    const VipsInterpretation interpretation = colours == 3
                                                  ? (pic.sixteenBit ? VIPS_INTERPRETATION_RGB16
                                                                    : VIPS_INTERPRETATION_sRGB)
                                                  : (pic.sixteenBit ? VIPS_INTERPRETATION_GREY16
                                                                    : VIPS_INTERPRETATION_B_W);
    img = img.copy(vips::VImage::option()->set("interpretation", interpretation));

    if (pic.cmyk)
        img = img.colourspace(VIPS_INTERPRETATION_CMYK);
    if (pic.linear)
        img = img.colourspace(VIPS_INTERPRETATION_scRGB);
    if (pic.icc) {
        // The transform attaches the profile it converted to.
        img = img.icc_transform("srgb", vips::VImage::option()->set("input_profile", "srgb"));
    }
    // A private copy: metadata is set in place.
    img = pic.dpi > 0 ? img.copy(
              vips::VImage::option()->set("xres", pic.dpi / 25.4)->set("yres", pic.dpi / 25.4))
                      : img.copy();
    if (pic.orientation > 0)
        img.set(VIPS_META_ORIENTATION, pic.orientation);
    if (pic.cameraTags) {
        // libvips 8.14 turns "exif-ifdN-Name" strings it can parse into EXIF entries on save,
        // GPS ones included, so no EXIF library is needed for the fixture.
        img.set("exif-ifd0-Make", "KettleCam");
        img.set("exif-ifd0-Model", "KC-1");
        img.set("exif-ifd0-DateTime", "2021:06:05 10:11:12");
        img.set("exif-ifd2-DateTimeOriginal", "2021:06:05 10:11:12");
        img.set("exif-ifd3-GPSLatitudeRef", "N");
        img.set("exif-ifd3-GPSLatitude", "51/1 30/1 1234/100");
        img.set("exif-ifd3-GPSLongitudeRef", "W");
        img.set("exif-ifd3-GPSLongitude", "0/1 7/1 3900/100");
    }
    if (pic.xmp) {
        // The position both ways XMP may hold a property: as an attribute and as an element.
        const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                                "dc:creator=\"Jo Example\" exif:GPSLatitude=\"51,30.2N\">"
                                "<exif:GPSLongitude>0,7.65W</exif:GPSLongitude>"
                                "</rdf:Description></rdf:RDF></x:xmpmeta>";
        vips_image_set_blob_copy(img.get_image(), VIPS_META_XMP_NAME, xmp.data(), xmp.size());
    }
    if (pic.iptc) {
        // A Photoshop resource block holding one IPTC record (By-line), as JPEG's APP13 wants,
        // sized to whole 4-byte words as TIFF stores it.
        const std::string record("\x1c\x02\x50\x00\x0d"
                                 "By Jo Example",
                                 18);
        const std::string block = std::string("Photoshop 3.0\0", 14) + "8BIM"
                                  + std::string("\x04\x04\0\0\0\0\0", 7) + char(record.size())
                                  + record;
        vips_image_set_blob_copy(img.get_image(), VIPS_META_IPTC_NAME, block.data(), block.size());
    }
    return img;
}

// Writes the image as `format` (JPEG, PNG, TIFF, WebP, BMP or HEIC). Throws vips::VError.
inline void savePicture(const vips::VImage &img,
                        const QString &path,
                        const QString &format,
                        bool palette = false)
{
    const QByteArray name = QFile::encodeName(path);
    if (format == QLatin1String("JPEG"))
        img.jpegsave(name.constData(), vips::VImage::option()->set("Q", 90));
    else if (format == QLatin1String("PNG"))
        img.pngsave(name.constData(), vips::VImage::option()->set("palette", palette));
    else if (format == QLatin1String("TIFF"))
        img.tiffsave(name.constData());
    else if (format == QLatin1String("WebP"))
        img.webpsave(name.constData(), vips::VImage::option()->set("Q", 90));
    else if (format == QLatin1String("BMP"))
        img.magicksave(name.constData(), vips::VImage::option()->set("format", "BMP"));
    else if (format == QLatin1String("HEIC"))
        // HEVC, as an iPhone writes it; Debian 12's libheif encodes it through x265.
        img.heifsave(name.constData(),
                     vips::VImage::option()
                         ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                         ->set("Q", 90));
    else
        throw vips::VError("unknown fixture format");
}

inline void writePicture(const QString &path, const QString &format, const Picture &pic = {})
{
    savePicture(makePicture(pic), path, format, pic.palette);
}

// A w × h sRGB picture that compresses and scales like a photo: large soft shapes, smaller
// texture, slowly changing colour, a ramp from left to right, sensor-like grain, and dark bars
// with hard edges, as lettering or window frames give.
inline vips::VImage photoLike(int w, int h)
{
    using vips::VImage;
    const auto noise = [](int width, int height, double sigma, int seed) {
        return VImage::gaussnoise(width,
                                  height,
                                  VImage::option()
                                      ->set("mean", 0.0)
                                      ->set("sigma", sigma)
                                      ->set("seed", seed));
    };
    // Noise drawn at 1/`scale` of the size, softened and enlarged: shapes of about that size.
    const auto shapes = [&](int scale, double sigma, int seed) {
        return noise(std::max(1, w / scale), std::max(1, h / scale), sigma, seed)
            .gaussblur(1)
            .resize(double(w) / std::max(1, w / scale),
                    VImage::option()
                        ->set("vscale", double(h) / std::max(1, h / scale))
                        ->set("kernel", VIPS_KERNEL_CUBIC));
    };
    const VImage light = shapes(40, 50, 1) + shapes(8, 14, 2) + shapes(2, 18, 7);
    const VImage colour = VImage::bandjoin(
        {shapes(50, 20, 3), shapes(50, 20, 4), shapes(50, 20, 5)});
    const VImage xy = VImage::xyz(w, h);
    const VImage ramp = xy[0] * (60.0 / w);
    const VImage grain = noise(w, h, 4, 6);
    // Bars a fiftieth of the width wide, every seventh of it, over the middle third.
    const int period = std::max(2, w / 7);
    const VImage bars = ((xy[0] % period) < std::max(1, w / 50)) & (xy[1] > h / 3)
                        & (xy[1] < 2 * h / 3);
    const VImage picture = (light + colour + ramp + grain + 100);
    return bars.ifthenelse(20, picture)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A portrait HEIC as an iPhone writes one: the pixels as the sensor saw them (the picture on
// its side), an `irot` box that turns them a quarter clockwise, and EXIF orientation 6 that
// says the same again. libvips writes neither box, so its optional `pixi` property is
// overwritten in place by an `irot` of the same length, which moves nothing else in the file.
// False when the file has no `pixi` to overwrite.
inline bool writeTurnedHeic(const QString &path, Picture pic)
{
    pic.orientation = 6;
    savePicture(makePicture(pic), path, QStringLiteral("HEIC"));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("pixi") - 4;
    if (at < 0 || bytes.at(at) != 0 || bytes.at(at + 1) != 0 || bytes.at(at + 2) != 0)
        return false;
    const int length = uchar(bytes.at(at + 3));
    if (length < 9)
        return false;
    // irot: a plain box, one byte, the angle in quarter turns anticlockwise; three is a quarter
    // clockwise. The rest of the old box stays as padding inside the new one.
    QByteArray irot(length, '\0');
    irot[3] = char(length);
    irot.replace(4, 4, "irot");
    irot[8] = 3;
    bytes.replace(at, length, irot);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The quadrants of the small DNG, in the order of the colours' bands.
enum class Quadrant { Red, Green, Blue, Grey };

// When the small DNGs say they were taken (their camera: Kettlereel, model Fixture).
inline const char *const DNG_DATE = "2024:05:06 07:08:09";

// A minimal DNG LibRaw decodes, as a camera would have taken `picture` (an 8-bit RGB image):
// one 16-bit RGGB mosaic, uncompressed, in the first IFD. The colour matrix is that of linear
// sRGB, so the camera's colours are sRGB's. `orientation` is the TIFF tag's value (1–8), 0 for
// none. False on a write error.
inline bool writeDngOf(const QString &path, const vips::VImage &picture, int orientation = 0)
{
    const int width = picture.width();
    const int height = picture.height();
    size_t size = 0;
    // A camera's lens and anti-aliasing filter soften what reaches the sensor a little: no
    // edge is sharper than a pixel or so.
    void *memory = picture.gaussblur(0.7).cast(VIPS_FORMAT_UCHAR).write_to_memory(&size);
    const auto *rgb = static_cast<const uint8_t *>(memory);
    const auto site = [rgb, width](int row, int col) -> uint16_t {
        const int colour = (row % 2) + (col % 2); // 0 red, 1 green, 2 blue
        return uint16_t(rgb[(size_t(row) * width + col) * 3 + colour] * 15 + 100);
    };
    constexpr uint16_t white = 4095;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    const uint16_t repeat[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2};
    const float matrix[9]
        = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    const float neutral[3] = {1, 1, 1};
    const uint32_t whiteLevel[1] = {white};
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0)
              && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width))
              && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height))
              && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16)
              && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1)
              && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
              && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA)
              && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height))
              && TIFFSetField(tif, TIFFTAG_MAKE, "Kettlereel")
              && TIFFSetField(tif, TIFFTAG_MODEL, "Fixture")
              && TIFFSetField(tif, TIFFTAG_DATETIME, DNG_DATE)
              && (orientation == 0 || TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation))
              && TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat)
              && TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern)
              && TIFFSetField(tif, TIFFTAG_DNGVERSION, version)
              && TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Kettlereel Fixture")
              && TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, whiteLevel)
              && TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix)
              && TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::vector<uint16_t> row(width);
    for (int y = 0; ok && y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[x] = site(y, x);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    g_free(memory);
    return ok;
}

// What the small DNG shows: four quadrants, top-left red, top-right green, bottom-left blue and
// bottom-right grey, each as the sensor's sites see it.
inline bool writeDng(const QString &path, int width = 64, int height = 64, int orientation = 0)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool top = y < height / 2;
            const bool left = x < width / 2;
            const Quadrant q = top ? (left ? Quadrant::Red : Quadrant::Green)
                                   : (left ? Quadrant::Blue : Quadrant::Grey);
            uint8_t *px = &pixels[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c)
                px[c] = q == Quadrant::Grey ? 93 : (int(q) == c ? 233 : 7);
        }
    }
    return writeDngOf(path,
                      vips::VImage::new_from_memory(pixels.data(),
                                                    pixels.size(),
                                                    width,
                                                    height,
                                                    3,
                                                    VIPS_FORMAT_UCHAR),
                      orientation);
}
