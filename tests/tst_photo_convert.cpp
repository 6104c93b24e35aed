// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include "photo_fixtures.h"

#include "core/photo_convert.h"
#include "test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <tiffio.h>

#include <memory>

using vips::VImage;

namespace {

// Sample picture taken from the system's own documentation folder, so it may be absent.
// canon_cr2_converts and the "cut raw" row of failures skip when it can't be found or opened, and
// no other test uses it.
const QString CANON_CR2 = QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");

// Fills in the output format and leaves the other settings at the defaults of PhotoOptions. Tests
// that expect an unchanged 64 × 48 picture rely on those defaults doing no resizing, so a changed
// default shows up here as wrong sizes.
PhotoOptions options(const QString &format)
{
    PhotoOptions opts;
    opts.out_fmt = format;
    return opts;
}

// libvips picks the loader from the file's contents, not its name, which lets the tests open a PNG
// called "out.jpg". Only the header is read at this point; pixels are decoded when something such
// as avg() asks for them, so a successful call does not prove the picture is whole.
VImage read_image(const QString &path)
{
    return VImage::new_from_file(QFile::encodeName(path).constData());
}

// libvips reports type 0 for a field the image does not have, so this asks for presence alone.
// Call it before get_int() or get_string(), which throw when the field is missing.
bool has_field(const VImage &img, const char *name)
{
    return img.get_typeof(name) != 0;
}

// Collects the names of the location tags, which libvips files under EXIF directory 3. Comparing
// the whole list with an empty one catches GPS tags that a test did not think to name.
QStringList gps_fields(const VImage &img)
{
    // The field array ends in a null pointer and belongs to the caller. The names are copied into
    // QStrings first, because g_strfreev() frees both the array and the strings in it.
    QStringList found;
    gchar **fields = vips_image_get_fields(img.get_image());
    for (gchar **field = fields; *field; ++field) {
        if (QByteArray(*field).startsWith("exif-ifd3-GPS"))
            found << QString::fromUtf8(*field);
    }
    g_strfreev(fields);
    return found;
}

// The colour of an area, by name, so a failure shows what was there instead.
QString colour_at(const VImage &img, int left, int top, int width, int height)
{
    // The rectangle must lie wholly inside the picture, or libvips throws. Averaging over an area
    // instead of reading one pixel keeps compression noise and dithering from changing the answer.
    VImage area = img.crop(left, top, width, height);
    // CMYK bands hold ink, not light, so their averages would mean the opposite of what the
    // thresholds below expect. Converting first lets one set of limits serve RGB and CMYK files.
    if (area.interpretation() == VIPS_INTERPRETATION_CMYK)
        area = area.colourspace(VIPS_INTERPRETATION_sRGB);
    // Brings 16-bit samples to the 0 to 255 scale of the thresholds: 65535 / 257 = 255, and a
    // middle grey of 32896 becomes 128. Without it nearly any 16-bit area would count as white.
    if (area.format() == VIPS_FORMAT_USHORT)
        area = area.linear(1.0 / 257, 0.0);
    std::vector<double> m;
    // At most three bands are averaged, so a fourth band such as alpha has no say in the colour.
    for (int b = 0; b < std::min(area.bands(), 3); ++b)
        m.push_back(area.extract_band(b).avg());
    // A one-band picture is treated as equal red, green and blue. It can therefore come out as
    // white, grey or other, but not as one of the three primaries.
    if (m.size() == 1)
        m = {m[0], m[0], m[0]};
    const double hi = std::max({m[0], m[1], m[2]});
    const double lo = std::min({m[0], m[1], m[2]});
    if (lo > 235)
        return QStringLiteral("white");
    // Grey means the channels lie within 30 of each other and strictly between 60 and 200.
    // Averages of (128, 130, 126) spread by 4 and pass; near-black or very light areas fall
    // through to "other", so a blank dark frame does not pass for the grey of a fixture.
    if (hi - lo < 30 && lo > 60 && hi < 200)
        return QStringLiteral("grey");
    // A primary needs its own channel above 150 and both others below 100, which leaves room for
    // JPEG and colour profile shifts. The remainder wraps round the three channels: for blue, b =
    // 2, the others are 3 % 3 = 0 and 4 % 3 = 1. Averages of (230, 40, 35) give "red".
    for (int b = 0; b < 3; ++b) {
        if (m[b] > 150 && m[(b + 1) % 3] < 100 && m[(b + 2) % 3] < 100)
            return QStringList{QStringLiteral("red"),
                               QStringLiteral("green"),
                               QStringLiteral("blue")}[b];
    }
    return QStringLiteral("other (%1, %2, %3)").arg(m[0]).arg(m[1]).arg(m[2]);
}

// The colours of the four corners: top left, top right, bottom left, bottom right.
QStringList corner_colours(const VImage &img)
{
    // Samples 8 × 8 patches that stay two pixels clear of the edges: in a picture 96 wide the
    // right patches start at 86 and end before 94. Both sides must be at least 10 pixels, or the
    // far patches would start outside the picture.
    const int w = img.width();
    const int h = img.height();
    return {colour_at(img, 2, 2, 8, 8),
            colour_at(img, w - 10, 2, 8, 8),
            colour_at(img, 2, h - 10, 8, 8),
            colour_at(img, w - 10, h - 10, 8, 8)};
}

// A JPEG's SOF0 size fields rewritten, the rest of the file left as it was.
QByteArray with_jpeg_size(QByteArray jpeg, quint16 width, quint16 height)
{
    // Walks the JPEG's segments from offset 2, just after the two-byte start marker. The loop
    // condition keeps at + 8, the furthest byte touched, inside the array. Anything that isn't a
    // marker ends the walk, and the empty result tells the caller that no SOF0 was found.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[at + 1]);
        // JPEG stores lengths with the high byte first. The casts to uchar matter, since a plain
        // char of 0x80 or more may be negative and would spoil the sum.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // After the marker and length comes one byte of sample precision, then height and width,
        // two bytes each, with height first. The 64250 used by failures() is 0xFAFA, so all four
        // bytes become 0xFA.
        if (marker == 0xC0) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        // A segment's length counts its own two bytes but not the two of the marker, hence the
        // extra 2. A segment of length 16 at offset 2 puts the next marker at offset 20.
        at += 2 + length;
    }
    return {};
}

// Puts back the decoders a test switched off, however the test ends.
class LibrariesGuard
{
public:
    // The settings are copied when the guard is made, so it must be declared before the test
    // changes them; made later, it would save and restore the changed ones.
    LibrariesGuard()
        : _saved(photo_libraries())
    {}
    // A failing QVERIFY or QCOMPARE returns from the test function at once, so a restoring call at
    // the end of the test would be skipped. A destructor runs on that path too, and later tests
    // see the decoders they expect.
    ~LibrariesGuard() { set_photo_libraries(_saved); }

private:
    PhotoLibraries _saved;
};

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data fills a table. The usual path is to write a fixture into a temporary directory, pass it to
// convert_photo() and read the result back with read_image(). A null string from convert_photo()
// means success and any other text is the error. Tests share the process, and with it libvips'
// state and the decoder settings, so whatever one changes there must be put back.
class TestPhotoConvert : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and runs no tests if it fails, so nothing below
    // touches libvips before it is started. VIPS_INIT returns 0 on success.
    void initTestCase()
    {
        QVERIFY(VIPS_INIT("tst_photo_convert") == 0);
        // Fixtures are written and read back under fresh names, but never from a cache.
        vips_cache_set_max(0);
    }

    void cleanupTestCase()
    {
        // Jobs still running would post to this object after it has gone.
        QVERIFY(wait_for_photo_jobs(30000));
    }

    // ---- tables ------------------------------------------------------------------------------

    void format_rules_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("quality");
        QTest::newRow("JPEG") << "JPEG"
                              << ".jpg" << true;
        QTest::newRow("PNG") << "PNG"
                             << ".png" << false;
        QTest::newRow("TIFF") << "TIFF"
                              << ".tiff" << false;
        QTest::newRow("WebP") << "WebP"
                              << ".webp" << true;
        QTest::newRow("BMP") << "BMP"
                             << ".bmp" << false;
    }
    // Checks one format against the tables. FORMAT_NOTES.value() gives an empty text for an
    // unknown key, so a format without a note fails in the same way as one with a blank note.
    void format_rules()
    {
        QFETCH(QString, format);
        QVERIFY(OUT_FORMATS.contains(format));
        QTEST(output_extension(format), "extension");
        QTEST(quality_applies(format), "quality");
        QVERIFY(!FORMAT_NOTES.value(format).isEmpty());
    }

    void input_and_output_lists()
    {
        // List comparison includes the order, so moving an entry fails this test just as adding or
        // removing one does.
        QCOMPARE(ALL_INPUT,
                 QStringList({".nef",
                              ".cr2",
                              ".cr3",
                              ".arw",
                              ".orf",
                              ".rw2",
                              ".dng",
                              ".raf",
                              ".jpg",
                              ".jpeg",
                              ".png",
                              ".tiff",
                              ".tif",
                              ".bmp",
                              ".webp",
                              ".heic",
                              ".heif"}));
        QCOMPARE(OUT_FORMATS, QStringList({"JPEG", "PNG", "TIFF", "WebP", "BMP"}));
        // Together with format_rules, which finds a note for each of the five formats, equal sizes
        // mean that no note is left over for a format that can't be chosen.
        QCOMPARE(FORMAT_NOTES.size(), OUT_FORMATS.size());
    }

    // ---- resizing ----------------------------------------------------------------------------

    void resize_sizes_data()
    {
        // This table serves both resize_sizes, which checks the arithmetic alone, and
        // resize_images, which checks real pictures. The mode is carried as an int and cast back
        // to ResizeMode by the tests.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        const int width = int(ResizeMode::width);
        const int pct = int(ResizeMode::pct);
        const int none = int(ResizeMode::none);
        QTest::newRow("width 4:3") << width << 1920 << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("width 3:2") << width << 1920 << QSize(6000, 4000) << QSize(1920, 1280);
        QTest::newRow("width equal") << width << 1920 << QSize(1920, 1080) << QSize(1920, 1080);
        // The width mode only shrinks. A picture at or below the bound keeps its size, so 800 ×
        // 600 under a bound of 1920 is left alone.
        QTest::newRow("width smaller") << width << 1920 << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("width portrait") << width << 1920 << QSize(3000, 4000) << QSize(1920, 2560);
        // The height follows the width's ratio and is cut down, not rounded: 1001 × 1000 / 1999 =
        // 500.75 gives 500.
        QTest::newRow("width truncates") << width << 1000 << QSize(1999, 1001) << QSize(1000, 500);
        QTest::newRow("pct 50") << pct << 50 << QSize(4000, 3000) << QSize(2000, 1500);
        // One percent of 50 is 0.5, which would be cut to 0. A picture can't have an empty side,
        // so the result is held at 1 or more.
        QTest::newRow("pct 1 floors at 1") << pct << 1 << QSize(50, 50) << QSize(1, 1);
        QTest::newRow("pct 200") << pct << 200 << QSize(33, 17) << QSize(66, 34);
        // The percentage rows pin down floating-point results. 0.29 has no exact binary form, so
        // 100 × 0.29 falls just short of 29 and is cut to 28; 57 percent of 100 gives 56 and 29
        // percent of 3000 gives 869 in the same way. Exact integer arithmetic would give 29, 57
        // and 870 and break these rows.
        QTest::newRow("pct 29 of 100") << pct << 29 << QSize(100, 100) << QSize(28, 28);
        QTest::newRow("pct 57 of 100") << pct << 57 << QSize(100, 100) << QSize(56, 56);
        QTest::newRow("pct 29 of 3000") << pct << 29 << QSize(3000, 100) << QSize(869, 28);
        QTest::newRow("none") << none << 10 << QSize(4000, 3000) << QSize(4000, 3000);
    }
    // The row's value goes into both max_w and pct, so a mode that read the wrong one would still
    // get it. What the rows tell apart is the formula: 50 means half the size in pct mode but
    // would be a 50-pixel bound in width mode.
    void resize_sizes()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, in);
        PhotoOptions opts;
        opts.resize = ResizeMode(mode);
        opts.max_w = value;
        opts.pct = value;
        QTEST(resize_size(in.width(), in.height(), opts), "out");
    }

    // libvips rounds scale factors its own way; the pictures must come out at exactly the
    // size the table promises, or a 1000-pixel bound gives 999.
    void resize_images_data() { resize_sizes_data(); }
    void resize_images()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        PhotoOptions opts;
        opts.resize = ResizeMode(mode);
        opts.max_w = value;
        opts.pct = value;
        // A black image is computed on demand, so even the 4000 × 3000 rows need no large buffer.
        const VImage img = VImage::black(in.width(), in.height(), VImage::option()->set("bands", 3));
        const VImage resized = _apply_resize(img, opts);
        QCOMPARE(QSize(resized.width(), resized.height()), out);
        // Comparing the underlying pointers shows that an unneeded resize hands back the same
        // image instead of adding a resampling step. Percentages are left out, so that mode is
        // free to build a new image of equal size.
        if (in == out && opts.resize != ResizeMode::pct)
            QVERIFY(resized.get_image() == img.get_image());
        // The pixels can be computed at that size, not only the header.
        QCOMPARE(resized.crop(out.width() - 1, out.height() - 1, 1, 1).avg(), 0.0);
    }

    // ---- save options ------------------------------------------------------------------------

    void save_kwargs_data()
    {
        // Columns hold what _build_save_kwargs() should return, not what it is given. The test
        // sets a quality of 85 for every row, and the -1 in the TIFF, PNG and BMP rows says that
        // those formats must not take it over.
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<bool>("lzw");
        // The rows are made twice, with and without stripping, to show that the strip flag is
        // passed through and has no effect on quality, optimize or lzw.
        for (bool strip : {false, true}) {
            const char *s = strip ? " strip" : "";
            QTest::addRow("JPEG%s", s) << "JPEG" << strip << 85 << true << false;
            QTest::addRow("WebP%s", s) << "WebP" << strip << 85 << false << false;
            QTest::addRow("TIFF%s", s) << "TIFF" << strip << -1 << false << true;
            QTest::addRow("PNG%s", s) << "PNG" << strip << -1 << false << false;
            QTest::addRow("BMP%s", s) << "BMP" << strip << -1 << false << false;
        }
    }
    void save_kwargs()
    {
        QFETCH(QString, format);
        QFETCH(bool, strip);
        PhotoOptions opts = options(format);
        opts.quality = 85;
        opts.strip_exif = strip;
        const SaveOptions kwargs = _build_save_kwargs(opts);
        QCOMPARE(kwargs.format, format);
        QTEST(kwargs.quality, "quality");
        QTEST(kwargs.optimize, "optimize");
        QTEST(kwargs.lzw, "lzw");
        QCOMPARE(kwargs.strip, strip);
    }

    void quality_sets_file_size_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("JPEG") << "JPEG";
        QTest::newRow("WebP") << "WebP";
    }
    // Converts one picture at qualities 50 and 100 and compares file sizes. This shows that the
    // number reaches the encoder, which save_kwargs can't tell, as it only looks at the options.
    void quality_sets_file_size()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // Noise, so quality decides the size.
        QRandomGenerator random(42);
        // Three bytes for each of 96 × 64 pixels, 18432 in all. The generator's seed is fixed, so
        // the picture is the same in each run and the sizes don't vary by chance.
        std::vector<uint8_t> bytes(96 * 64 * 3);
        for (uint8_t &byte : bytes)
            byte = uint8_t(random.bounded(256));
        const QString src = dir.filePath("noise.png");
        // new_from_memory() does not copy the pixels, so the vector must outlive the image. The
        // save finishes within this statement, while the vector is still there.
        VImage::new_from_memory(bytes.data(), bytes.size(), 96, 64, 3, VIPS_FORMAT_UCHAR)
            .pngsave(QFile::encodeName(src).constData());
        qint64 sizes[2] = {};
        for (int i : {0, 1}) {
            PhotoOptions opts = options(format);
            opts.quality = i == 0 ? 50 : 100;
            // The output names "q50" and "q100" have no extension, so the encoder can come only
            // from the chosen format.
            const QString out = dir.filePath(QStringLiteral("q%1").arg(opts.quality));
            QCOMPARE(convert_photo(src, out, opts), QString());
            sizes[i] = QFileInfo(out).size();
        }
        QVERIFY2(sizes[0] > 0 && sizes[0] < sizes[1],
                 qPrintable(QStringLiteral("%1 vs %2").arg(sizes[0]).arg(sizes[1])));
    }

    // Opens the result with libtiff directly, so the compression is read from the file's own tag
    // and not from what libvips reports about it.
    void tiff_output_is_lzw()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("in.png");
        write_picture(src, "PNG");
        const QString out = dir.filePath("out.tiff");
        QCOMPARE(convert_photo(src, out, options("TIFF")), QString());
        TIFF *tif = TIFFOpen(QFile::encodeName(out).constData(), "r");
        QVERIFY(tif);
        // TIFFGetField() takes untyped variable arguments and writes a 16-bit value through the
        // pointer for this tag. The variable must have exactly that width, as the compiler can't
        // check it.
        uint16_t compression = 0;
        // The result is kept and checked only after TIFFClose(), because a failing QVERIFY placed
        // before it would return with the file still open.
        const int found = TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
        QVERIFY(found);
        QCOMPARE(compression, uint16_t(COMPRESSION_LZW));
    }

    // Pairs each format with a misleading name, then names the loader and the first bytes that
    // prove what was written. "II*" is the start of a little-endian TIFF, and BMP files are read
    // back through libvips' ImageMagick loader.
    void format_ignores_extension_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("JPEG as .png") << "JPEG"
                                      << "out.png"
                                      << "jpegload" << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("PNG as .jpg") << "PNG"
                                     << "out.jpg"
                                     << "pngload" << QByteArray("\x89PNG");
        QTest::newRow("TIFF as .webp") << "TIFF"
                                       << "out.webp"
                                       << "tiffload" << QByteArray("II*");
        QTest::newRow("WebP as .tiff") << "WebP"
                                       << "out.tiff"
                                       << "webpload" << QByteArray("RIFF");
        QTest::newRow("BMP as .jpg") << "BMP"
                                     << "out.jpg"
                                     << "magickload" << QByteArray("BM");
        QTest::newRow("BMP, no extension") << "BMP"
                                           << "out"
                                           << "magickload" << QByteArray("BM");
        // libvips can take save options in square brackets from a file name. This row makes sure
        // that such text stays part of the name: the file must exist as "out[Q=5].jpg" and still
        // be a PNG.
        QTest::newRow("brackets in the name") << "PNG"
                                              << "out[Q=5].jpg"
                                              << "pngload" << QByteArray("\x89PNG");
    }
    void format_ignores_extension()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        write_picture(src, "JPEG");
        const QString out = dir.filePath(name);
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        // Reads the file by its plain name and compares as many bytes as the row gives, before any
        // picture library has a chance to interpret the name or the contents.
        QCOMPARE(read_file(out).left(magic.size()), magic);
        const VImage written = read_image(out);
        QTEST(QString::fromUtf8(written.get_string("vips-loader")), "loader");
        QCOMPARE(QSize(written.width(), written.height()), QSize(64, 48));
    }

    // ---- decoding ----------------------------------------------------------------------------

    // RAW is chosen by the name's suffix: from the last dot, lower-cased, and none when that dot
    // starts or ends the name. LibRaw reads the DNG fixture in colour; libvips reads it as the
    // plain one-band mosaic that it is.
    void routing_by_suffix_data()
    {
        // The dng column says what the file contains, a DNG or a JPEG; the raw column says whether
        // its name should send it to LibRaw. Keeping the two apart lets the contents contradict
        // the name, which is what reveals the decoder that was used.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dng");
        QTest::addColumn<bool>("raw");
        QTest::newRow("upper case") << "IMG_0001.NEF" << false << true;
        QTest::newRow("lower case") << "img_0001.nef" << false << true;
        QTest::newRow("two dots, mixed case") << "a.b.Nef" << false << true;
        QTest::newRow("DNG as .DNG") << "scan.DNG" << true << true;
        QTest::newRow("leading dot only") << ".nef" << false << false;
        QTest::newRow("trailing dot") << "photo.nef." << false << false;
        QTest::newRow("RAW suffix not last") << "photo.nef.jpg" << false << false;
        QTest::newRow("DNG as .tif") << "scan.tif" << true << false;
        QTest::newRow("DNG as .nefx") << "scan.nefx" << true << false;
        QTest::newRow("DNG, no suffix") << "scan" << true << false;
    }
    void routing_by_suffix()
    {
        QFETCH(QString, name);
        QFETCH(bool, dng);
        QFETCH(bool, raw);
        QTemporaryDir dir;
        const QString src = dir.filePath(name);
        if (dng)
            QVERIFY(write_dng(src));
        else
            write_picture(src, "JPEG");
        const QString out = dir.filePath("out.png");
        const QString error = convert_photo(src, out, options("PNG"));
        // A JPEG under a RAW name must be refused by LibRaw, and the prefix of the error shows
        // that it was asked. Had the file gone to libvips, it would have converted without
        // complaint.
        if (raw && !dng) {
            QVERIFY2(error.startsWith("RAW decoder:"), qPrintable(error));
        } else if (raw && dng) {
            // Three bands show that the mosaic was turned into colour, which is LibRaw's work.
            QCOMPARE(error, QString());
            QCOMPARE(read_image(out).bands(), 3);
        } else if (!dng) {
            QCOMPARE(error, QString());
        } else {
            // A DNG under another name may fail or succeed in libvips. What counts is that no
            // error comes from the RAW decoder and that any picture keeps the single band of the
            // mosaic.
            QVERIFY2(!error.contains("RAW decoder"), qPrintable(error));
            if (error.isEmpty())
                QCOMPARE(read_image(out).bands(), 1);
        }
    }

    void canon_cr2_converts()
    {
        if (!QFile::exists(CANON_CR2))
            QSKIP("No sample CR2 on this machine");
        QTemporaryDir dir;
        const QString out = dir.filePath("canon.jpg");
        QCOMPARE(convert_photo(CANON_CR2, out, options("JPEG")), QString());
        const VImage img = read_image(out);
        QCOMPARE(QString::fromUtf8(img.get_string("vips-loader")), QString("jpegload"));
        QCOMPARE(img.bands(), 3);
        // Allows 16 pixels either way on both sides, so widths from 3506 to 3538 pass. An embedded
        // preview of clearly different size or a picture turned on its side would fail.
        QVERIFY2(qAbs(img.width() - 3522) <= 16 && qAbs(img.height() - 2348) <= 16,
                 qPrintable(QStringLiteral("%1 × %2").arg(img.width()).arg(img.height())));
        // A real picture, not a flat grey or black frame.
        QVERIFY(img.deviate() > 10);
    }

    // iPhone photos go to libvips whatever the case of their suffix. The portrait one is stored
    // on its side with both an irot box and EXIF orientation 6: it must be turned once only.
    void heic_converts_data()
    {
        // Both layouts start from a 96 × 64 picture with red at the top left and blue at the top
        // right. A clockwise quarter turn moves red to the top right and blue to the bottom right,
        // which gives grey, red, grey, blue. A second turn would put red at the bottom right, so
        // the corners expose it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("turned");
        QTest::addColumn<QStringList>("corners"); // top left, top right, bottom left, bottom right
        const QStringList upright = {"red", "blue", "grey", "grey"};
        QTest::newRow(".heic to JPEG") << "IMG_0001.heic"
                                       << "JPEG" << false << upright;
        QTest::newRow(".HEIC to PNG") << "IMG_0001.HEIC"
                                      << "PNG" << false << upright;
        QTest::newRow(".heif to WebP") << "photo.heif"
                                       << "WebP" << false << upright;
        QTest::newRow("portrait to JPEG")
            << "IMG_0002.HEIC"
            << "JPEG" << true << QStringList{"grey", "red", "grey", "blue"};
        QTest::newRow("portrait to TIFF")
            << "IMG_0002.heic"
            << "TIFF" << true << QStringList{"grey", "red", "grey", "blue"};
    }
    void heic_converts()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(bool, turned);
        QFETCH(QStringList, corners);
        QTemporaryDir dir;
        const QString src = dir.filePath(name);
        Picture pic;
        pic.width = 96;
        pic.height = 64;
        if (turned)
            QVERIFY(write_turned_heic(src, pic));
        else
            write_picture(src, "HEIC", pic);
        // Confirms that the fixture really is HEIC before it is converted; otherwise a fixture
        // written in another format could pass the test without the HEIF decoder being used.
        QCOMPARE(QString::fromUtf8(read_image(src).get_string("vips-loader")), QString("heifload"));

        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        const VImage img = read_image(out);
        QCOMPARE(QSize(img.width(), img.height()), turned ? QSize(64, 96) : QSize(96, 64));
        QCOMPARE(corner_colours(img), corners);
        // Not every format keeps an orientation tag. Where there is one it must say 1, upright, or
        // a viewer would turn the finished picture again.
        if (has_field(img, VIPS_META_ORIENTATION))
            QCOMPARE(img.get_int(VIPS_META_ORIENTATION), 1);
    }

    // The DNG shows red, green, blue and grey quadrants, clockwise from the top left as stored;
    // an orientation tag turns them as a viewer would.
    void dng_decodes_in_colour_data()
    {
        // As stored, the rows are red and green above blue and grey. A clockwise turn, orientation
        // 6, brings the lower left to the upper left, so blue and red end up above grey and green.
        // Orientation 0 stands for the square 64 × 64 fixture, and the other values use a wide
        // one.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("quadrants"); // top left, top right, bottom left, bottom right
        QTest::newRow("square") << 0 << QSize(64, 64)
                                << QStringList{"red", "green", "blue", "grey"};
        QTest::newRow("wide") << 1 << QSize(96, 64) << QStringList{"red", "green", "blue", "grey"};
        QTest::newRow("wide, turned 180°")
            << 3 << QSize(96, 64) << QStringList{"grey", "blue", "green", "red"};
        QTest::newRow("wide, turned clockwise")
            << 6 << QSize(64, 96) << QStringList{"blue", "red", "grey", "green"};
        QTest::newRow("wide, turned anticlockwise")
            << 8 << QSize(64, 96) << QStringList{"green", "grey", "red", "blue"};
    }
    void dng_decodes_in_colour()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString src = dir.filePath("fixture.dng");
        // The wide fixture has unequal sides, so a quarter turn changes its size as well as its
        // colours and a missing turn can't go unnoticed.
        const bool wide = orientation != 0;
        QVERIFY(write_dng(src, wide ? 96 : 64, 64, orientation));
        const QString out = dir.filePath("out.png");
        QCOMPARE(convert_photo(src, out, options("PNG")), QString());
        const VImage img = read_image(out);
        QCOMPARE(QSize(img.width(), img.height()), size);
        // The 12 × 12 patches are centred in the quadrants. In a width of 64 the left one covers
        // 10 to 22 and the right one 42 to 54, so both stay 10 pixels from the seam at 32.
        const int w = img.width();
        const int h = img.height();
        // Well inside each quadrant, away from the demosaicking's seams.
        QTEST(QStringList({colour_at(img, w / 4 - 6, h / 4 - 6, 12, 12),
                           colour_at(img, 3 * w / 4 - 6, h / 4 - 6, 12, 12),
                           colour_at(img, w / 4 - 6, 3 * h / 4 - 6, 12, 12),
                           colour_at(img, 3 * w / 4 - 6, 3 * h / 4 - 6, 12, 12)}),
              "quadrants");
    }

    void alpha_is_flattened_on_white_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("bands");
        QTest::addColumn<bool>("sixteen");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<bool>("cmyk");
        QTest::addColumn<bool>("linear");
        struct Input
        {
            const char *name;
            int bands;
            bool sixteen;
            bool palette;
            bool cmyk;
            bool linear;
        };
        // Each input is combined with each output format, 35 rows in all. For CMYK the bands entry
        // is one less than the file really has, since the cmyk flag adds a band: 4 here means four
        // inks and alpha, five bands together.
        const Input inputs[] = {
            {"RGBA", 4, false, false, false, false},
            {"grey + alpha", 2, false, false, false, false},
            {"RGBA 16-bit", 4, true, false, false, false},
            {"grey + alpha 16-bit", 2, true, false, false, false},
            {"palette with transparency", 4, false, true, false, false},
            {"CMYK + alpha", 4, false, false, true, false},
            {"float linear RGBA", 4, false, false, false, true},
        };
        for (const Input &input : inputs) {
            for (const QString &format : OUT_FORMATS)
                QTest::addRow("%s to %s", input.name, qPrintable(format))
                    << format << input.bands << input.sixteen << input.palette << input.cmyk
                    << input.linear;
        }
    }
    void alpha_is_flattened_on_white()
    {
        QFETCH(QString, format);
        Picture pic;
        QFETCH(int, bands);
        pic.bands = bands;
        QFETCH(bool, sixteen);
        pic.sixteen_bit = sixteen;
        QFETCH(bool, palette);
        pic.palette = palette;
        QFETCH(bool, cmyk);
        pic.cmyk = cmyk;
        QFETCH(bool, linear);
        pic.linear = linear;
        QTemporaryDir dir;
        // PNG has neither CMYK nor float; TIFF has both.
        const bool tiff = cmyk || linear;
        const QString src = dir.filePath(tiff ? "in.tif" : "in.png");
        write_picture(src, tiff ? "TIFF" : "PNG", pic);
        const VImage fixture = read_image(src);
        // Checks the fixture itself first. If the alpha band or the palette had been lost while
        // writing it, the rest would pass without testing any flattening of that kind.
        QCOMPARE(fixture.bands(), bands + (cmyk ? 1 : 0));
        QCOMPARE(has_field(fixture, "palette-bit-depth"), palette);

        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        const VImage img = read_image(out);
        // JPEG and TIFF keep CMYK as it is, in four bands; the others turn it into RGB.
        const bool keeps_cmyk = cmyk && (format == "JPEG" || format == "TIFF");
        // Three bands, or four for CMYK, means that alpha is gone. Counting alone can't tell CMYK
        // from RGB with alpha, as both have four bands, so the interpretation is compared as well.
        QCOMPARE(img.bands(), keeps_cmyk ? 4 : 3);
        QCOMPARE(img.interpretation() == VIPS_INTERPRETATION_CMYK, keeps_cmyk);
        QCOMPARE(QSize(img.width(), img.height()), QSize(64, 48));
        // The transparent left half; the opaque right half keeps its grey.
        QCOMPARE(colour_at(img, 4, 20, 24, 24), QString("white"));
        // With the seam at 32, the two patches cover 4 to 28 and 36 to 60. The right one guards
        // against the simple mistake of painting the whole picture white, or of fading opaque
        // areas as well.
        QCOMPARE(colour_at(img, 36, 20, 24, 24), QString("grey"));
    }

    // Only alpha goes: grey stays one band and CMYK stays CMYK where the format holds it; float
    // linear light becomes ordinary sRGB.
    void pictures_without_alpha_keep_their_bands_data()
    {
        // The source column may carry a word in front of the format, such as "CMYK JPEG"; the test
        // reads special settings from the whole text and the file format from its last word. The
        // bands column is expected both after loading and in the output.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("bands");
        QTest::addColumn<QString>("format");
        QTest::newRow("grey JPEG to JPEG") << "JPEG" << 1 << "JPEG";
        QTest::newRow("grey JPEG to PNG") << "JPEG" << 1 << "PNG";
        QTest::newRow("grey JPEG to TIFF") << "JPEG" << 1 << "TIFF";
        QTest::newRow("grey PNG to PNG") << "PNG" << 1 << "PNG";
        QTest::newRow("opaque palette to PNG") << "palette PNG" << 3 << "PNG";
        QTest::newRow("RGB TIFF to WebP") << "TIFF" << 3 << "WebP";
        QTest::newRow("RGB BMP to JPEG") << "BMP" << 3 << "JPEG";
        QTest::newRow("CMYK JPEG to JPEG") << "CMYK JPEG" << 4 << "JPEG";
        QTest::newRow("float linear TIFF to JPEG") << "float TIFF" << 3 << "JPEG";
        QTest::newRow("float linear TIFF to TIFF") << "float TIFF" << 3 << "TIFF";
    }
    void pictures_without_alpha_keep_their_bands()
    {
        QFETCH(QString, source);
        QFETCH(int, bands);
        QFETCH(QString, format);
        Picture pic;
        // A CMYK source is asked for with three bands plus the cmyk flag, which adds the fourth.
        // The other rows have three bands or fewer and pass through qMin() unchanged.
        pic.bands = qMin(bands, 3);
        pic.palette = source == "palette PNG";
        pic.cmyk = source == "CMYK JPEG";
        pic.linear = source == "float TIFF";
        QTemporaryDir dir;
        const QString src = dir.filePath("in");
        // section() with -1 takes the text after the last space, or the whole text when there is
        // none: "palette PNG" gives "PNG" and "TIFF" stays "TIFF". The file itself has no
        // extension, so loading depends on its contents.
        write_picture(src, source.section(u' ', -1), pic);
        // Looks at the loading step alone, so that a band lost or added there can be told from one
        // changed while saving.
        QCOMPARE(_load_image(src).bands(), bands);
        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        const VImage img = read_image(out);
        QCOMPARE(img.bands(), bands);
        // The corner that is red in a colour fixture is white in a one-band one. The patch below
        // checks the grey background, and the two together show that tones survive as well as the
        // number of bands.
        QCOMPARE(colour_at(img, 2, 2, 8, 6), QString(bands == 1 ? "white" : "red"));
        QCOMPARE(colour_at(img, 20, 30, 24, 12), QString("grey"));
    }

    // The fixture is 96 × 64 with red at its stored top left and blue at its stored top right;
    // the corners say where a viewer that honours the orientation would show them.
    void orientation_is_applied_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("corners"); // top left, top right, bottom left, bottom right
        // Entry n - 1 belongs to orientation n. Values 2 to 4 mirror or turn by 180° and keep the
        // shape; 5 to 8 also swap the sides. Orientation 5 swaps rows with columns: red stays at
        // the top left while blue moves from the top right to the bottom left.
        const QStringList expected[] = {
            {"red", "blue", "grey", "grey"},
            {"blue", "red", "grey", "grey"},
            {"grey", "grey", "blue", "red"},
            {"grey", "grey", "red", "blue"},
            {"red", "grey", "blue", "grey"},
            {"grey", "red", "grey", "blue"},
            {"grey", "blue", "grey", "red"},
            {"blue", "grey", "red", "grey"},
        };
        for (int orientation = 1; orientation <= 8; ++orientation) {
            for (const QString &format : OUT_FORMATS)
                QTest::addRow("%d to %s", orientation, qPrintable(format))
                    << orientation << format << expected[orientation - 1];
        }
    }
    void orientation_is_applied()
    {
        QFETCH(int, orientation);
        QFETCH(QString, format);
        QFETCH(QStringList, corners);
        QTemporaryDir dir;
        Picture pic;
        pic.width = 96;
        pic.height = 64;
        pic.orientation = orientation;
        const QString src = dir.filePath("in.jpg");
        write_picture(src, "JPEG", pic);
        // Makes sure that the tag was written, since a fixture without it would look like
        // orientation 1 and test no turning.
        QCOMPARE(read_image(src).get_int(VIPS_META_ORIENTATION), orientation);

        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        const VImage img = read_image(out);
        const QSize upright = orientation >= 5 ? QSize(64, 96) : QSize(96, 64);
        QCOMPARE(QSize(img.width(), img.height()), upright);
        QCOMPARE(corner_colours(img), corners);
        // Turned once is enough: a viewer must not turn it again.
        if (has_field(img, VIPS_META_ORIENTATION))
            QCOMPARE(img.get_int(VIPS_META_ORIENTATION), 1);
        // The orientation is held twice, in libvips' own field and in the EXIF data, and viewers
        // may read the latter. libvips gives EXIF values as text with the number first, hence the
        // comparison with "1 " at the start.
        if (has_field(img, "exif-ifd0-Orientation"))
            QVERIFY2(QByteArray(img.get_string("exif-ifd0-Orientation")).startsWith("1 "),
                     img.get_string("exif-ifd0-Orientation"));
    }

    void width_bound_is_upright_width_data()
    {
        // The stored picture is 96 × 64, so orientation 6 shows it as 64 × 96. A bound of 48 then
        // gives 48 × 72, since 96 × 48 / 64 = 72; resizing before turning would give 32 × 48. With
        // a bound of 80 the upright width of 64 already fits, although the stored width of 96
        // would not.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("max_w");
        QTest::addColumn<QSize>("out");
        QTest::newRow("upright, narrowed") << 1 << 48 << QSize(48, 32);
        QTest::newRow("turned, narrowed") << 6 << 48 << QSize(48, 72);
        QTest::newRow("turned, already narrow") << 6 << 80 << QSize(64, 96);
        QTest::newRow("turned other way, narrowed") << 8 << 32 << QSize(32, 48);
    }
    void width_bound_is_upright_width()
    {
        QFETCH(int, orientation);
        QFETCH(int, max_w);
        QTemporaryDir dir;
        Picture pic;
        pic.width = 96;
        pic.height = 64;
        pic.orientation = orientation;
        const QString src = dir.filePath("in.jpg");
        write_picture(src, "JPEG", pic);
        PhotoOptions opts = options("PNG");
        opts.resize = ResizeMode::width;
        opts.max_w = max_w;
        const QString out = dir.filePath("out.png");
        QCOMPARE(convert_photo(src, out, opts), QString());
        const VImage img = read_image(out);
        QTEST(QSize(img.width(), img.height()), "out");
    }

    // ---- metadata ----------------------------------------------------------------------------

    void strip_removes_personal_metadata_data()
    {
        QTest::addColumn<QString>("format");
        for (const QString &format : OUT_FORMATS)
            QTest::newRow(qPrintable(format)) << format;
    }
    void strip_removes_personal_metadata()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        write_picture(src, "JPEG", tagged_picture());
        const VImage fixture = read_image(src);
        // Each tag is looked for in the source first. Without this, a fixture that lacked a tag
        // would make the matching check on the output pass for nothing.
        QVERIFY(has_field(fixture, "exif-ifd0-Make"));
        QVERIFY(has_field(fixture, "exif-ifd0-Model"));
        QVERIFY(has_field(fixture, "exif-ifd3-GPSLatitude"));
        QVERIFY(has_field(fixture, "exif-ifd3-GPSLongitude"));
        QVERIFY(has_field(fixture, VIPS_META_XMP_NAME));
        QVERIFY(has_field(fixture, VIPS_META_IPTC_NAME));
        QVERIFY(has_field(fixture, VIPS_META_ICC_NAME));

        PhotoOptions opts = options(format);
        opts.strip_exif = true;
        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, opts), QString());
        const VImage img = read_image(out);
        // Comparing lists instead of testing for emptiness makes a failure print the names of the
        // tags that were left.
        QCOMPARE(gps_fields(img), QStringList());
        QVERIFY(!has_field(img, "exif-ifd0-Make"));
        QVERIFY(!has_field(img, "exif-ifd0-Model"));
        QVERIFY(!has_field(img, VIPS_META_XMP_NAME));
        QVERIFY(!has_field(img, VIPS_META_IPTC_NAME));
        // Whatever the format keeps them in, the texts are nowhere in the file.
        const QByteArray bytes = read_file(out);
        QVERIFY(!bytes.contains("KettleCam"));
        QVERIFY(!bytes.contains("Jo Example"));
        // The colour profile stays; every one of these savers writes it (BMP as a V5 header).
        QVERIFY(has_field(img, VIPS_META_ICC_NAME));
    }

    // What each saver can carry, and does when nothing is stripped. libvips 8.14 writes no
    // EXIF into TIFF, and no IPTC into PNG, WebP or BMP; BMP keeps only the colour profile.
    void metadata_kept_without_strip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("exif");
        QTest::addColumn<bool>("xmp");
        QTest::addColumn<bool>("iptc");
        QTest::newRow("JPEG") << "JPEG" << true << true << true;
        QTest::newRow("PNG") << "PNG" << true << true << false;
        QTest::newRow("WebP") << "WebP" << true << true << false;
        QTest::newRow("TIFF") << "TIFF" << false << true << true;
        QTest::newRow("BMP") << "BMP" << false << false << false;
    }
    // Shows that stripping is a choice and not a side effect of conversion. The xmp and iptc
    // columns are compared both ways, so a saver that starts to write more fails too; the exif
    // column asks for the tags only where it is true.
    void metadata_kept_without_strip()
    {
        QFETCH(QString, format);
        QFETCH(bool, exif);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        write_picture(src, "JPEG", tagged_picture());
        const QString out = dir.filePath("out" + output_extension(format));
        QCOMPARE(convert_photo(src, out, options(format)), QString());
        const VImage img = read_image(out);
        if (exif) {
            // The EXIF text carries a description of its type after the value, so only the first 9
            // characters, the length of the camera's name, are compared.
            QCOMPARE(QByteArray(img.get_string("exif-ifd0-Make")).left(9), QByteArray("KettleCam"));
            QVERIFY(gps_fields(img).contains("exif-ifd3-GPSLatitude"));
            QVERIFY(gps_fields(img).contains("exif-ifd3-GPSLongitudeRef"));
        }
        QTEST(has_field(img, VIPS_META_XMP_NAME), "xmp");
        QTEST(has_field(img, VIPS_META_IPTC_NAME), "iptc");
        QVERIFY(has_field(img, VIPS_META_ICC_NAME));
    }

    // ---- failures ----------------------------------------------------------------------------

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // a part of the error text
        QTest::newRow("missing file") << "missing"
                                      << "";
        QTest::newRow("empty file") << "empty"
                                    << "";
        QTest::newRow("text named .jpg") << "text"
                                         << "";
        QTest::newRow("JPEG cut in half") << "half"
                                          << "";
        QTest::newRow("PNG whose pixels are missing") << "png header only"
                                                      << "";
        // 64250 × 64250 is about 4128 megapixels, and the resize row asks for 64000 × 48000, or
        // 3072 megapixels. Both are far above the limit named in the message. The first is claimed
        // by the file's header, while the second comes from the options on a small valid picture.
        QTest::newRow("JPEG claiming 64250 × 64250") << "huge header"
                                                     << "500 megapixels";
        QTest::newRow("resize above the limit") << "huge resize"
                                                << "500 megapixels";
        QTest::newRow("text named .nef") << "text raw"
                                         << "RAW decoder:";
        QTest::newRow("missing .nef") << "missing raw"
                                      << "RAW decoder:";
        QTest::newRow("CR2 cut short, named .nef") << "cut raw"
                                                   << "RAW decoder:";
        QTest::newRow("text named .heic") << "text heic"
                                          << "";
        QTest::newRow("HEIC cut in half") << "half heic"
                                          << "";
    }
    // Prepares one kind of bad input, then requires the same three things of each: a message with
    // visible text, the expected part in it, and no output file, not even a partly written one.
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString src = dir.filePath("in.jpg");
        PhotoOptions opts = options("JPEG");
        // The lambda holds src by reference and writes to whatever it names at the time, so it is
        // called only in branches that keep the first name, "in.jpg". It leaves a valid JPEG
        // there, which the branches then damage or use as it is.
        const auto jpeg = [&] {
            write_picture(src, "JPEG");
            return read_file(src);
        };
        if (kind == "missing") {
        } else if (kind == "empty") {
            write_file(src);
        } else if (kind == "text") {
            write_file(src, "This is not a picture.\n");
        } else if (kind == "half") {
            const QByteArray bytes = jpeg();
            write_file(src, bytes.left(bytes.size() / 2));
        } else if (kind == "png header only") {
            // The header reads, so the output is begun before the pixels run out.
            src = dir.filePath("in.png");
            write_picture(src, "PNG");
            // A PNG's signature takes 8 bytes and its header chunk 25, so the first 100 bytes hold
            // the complete size and type. Opening therefore works and the failure comes during
            // saving, when a begun output has to be removed.
            write_file(src, read_file(src).left(100));
        } else if (kind == "huge header") {
            const QByteArray bytes = with_jpeg_size(jpeg(), 64250, 64250);
            // An empty array means that no SOF0 segment was found. Without this check an empty
            // file would be written, and the row would no longer test the size limit.
            QVERIFY(!bytes.isEmpty());
            write_file(src, bytes);
        } else if (kind == "huge resize") {
            jpeg();
            opts.resize = ResizeMode::pct;
            // Applied to the 64 × 48 fixture, a factor of 1000 on each side.
            opts.pct = 100000;
        } else if (kind == "text raw") {
            src = dir.filePath("in.nef");
            write_file(src, "This is not a picture.\n");
        } else if (kind == "text heic") {
            src = dir.filePath("in.heic");
            write_file(src, "This is not a picture.\n");
        } else if (kind == "half heic") {
            src = dir.filePath("IMG_0001.HEIC");
            write_picture(src, "HEIC");
            const QByteArray bytes = read_file(src);
            write_file(src, bytes.left(bytes.size() / 2));
        } else if (kind == "missing raw") {
            src = dir.filePath("in.nef");
        } else if (kind == "cut raw") {
            QFile cr2(CANON_CR2);
            if (!cr2.open(QIODevice::ReadOnly))
                QSKIP("No sample CR2 on this machine");
            src = dir.filePath("in.nef");
            // Reads the first 1 << 20 = 1048576 bytes, so the start of the file is intact and the
            // cut lies further in.
            write_file(src, cr2.read(1 << 20));
        }
        const QString out = dir.filePath("out.jpg");
        const QString error = convert_photo(src, out, opts);
        QVERIFY(!error.trimmed().isEmpty());
        QVERIFY2(error.contains(message), qPrintable(error));
        // Some failures come after the output has been begun. A leftover file could be taken for a
        // finished picture, so it must be gone whichever step failed.
        QVERIFY2(!QFile::exists(out), qPrintable(error));
    }

    // libvips gathers its messages in one buffer for the whole process; a job's error line
    // must not carry an earlier job's.
    void error_text_is_the_jobs_own()
    {
        // The order matters: one job fails and leaves its message, one succeeds, and then another
        // fails. Only a third job whose error still mentions "first.jpg" would show that old text
        // was carried over.
        QTemporaryDir dir;
        const QString first = dir.filePath("first.jpg");
        write_file(first, "not a picture");
        QVERIFY(!convert_photo(first, dir.filePath("first-out.jpg"), options("JPEG")).isEmpty());
        const QString good = dir.filePath("good.png");
        write_picture(good, "PNG");
        QCOMPARE(convert_photo(good, dir.filePath("good-out.jpg"), options("JPEG")), QString());

        // Its header reads; the pixels are missing.
        const QString second = dir.filePath("second.png");
        write_file(second, read_file(good).left(100));
        const QString error = convert_photo(second, dir.filePath("second-out.jpg"), options("JPEG"));
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains("first.jpg"), qPrintable(error));
    }

    void build_without_raw_decoder()
    {
        // Must come before set_photo_libraries(), since it saves the settings as they are at this
        // moment. The change is seen by the whole process, so later RAW tests depend on its being
        // undone.
        LibrariesGuard guard;
        PhotoLibraries libraries;
        libraries.raw = false;
        libraries.image = true;
        set_photo_libraries(libraries);
        QTemporaryDir dir;
        const QString raw = dir.filePath("scan.dng");
        QVERIFY(write_dng(raw));
        const QString error = convert_photo(raw, dir.filePath("raw.jpg"), options("JPEG"));
        // The message has to name the library as well as the step, so that the user learns what is
        // lacking. The JPEG that follows must still convert, which shows that only RAW files are
        // affected by the switch.
        QVERIFY2(error.contains("LibRaw") && error.contains("RAW decoder"), qPrintable(error));
        QVERIFY(!QFile::exists(dir.filePath("raw.jpg")));

        const QString jpeg = dir.filePath("in.jpg");
        write_picture(jpeg, "JPEG");
        QCOMPARE(convert_photo(jpeg, dir.filePath("out.jpg"), options("JPEG")), QString());
    }

    // ---- jobs --------------------------------------------------------------------------------

    void job_reports_in_order_data()
    {
        QTest::addColumn<bool>("good");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("success") << true << QStringList{"done true"};
        QTest::newRow("failure") << false << QStringList{"log", "done false"};
    }
    // Starts one background job and records its calls in order. Success brings a single "done
    // true" and no log line; failure brings the log line first and "done false" after it.
    void job_reports_in_order()
    {
        QFETCH(bool, good);
        QFETCH(QStringList, events);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        if (good)
            write_picture(src, "JPEG");
        else
            write_file(src, "not a picture");
        const QString out = dir.filePath("out.jpg");

        // Shared, so a late call can't reach a finished test's locals.
        const auto seen = std::make_shared<QStringList>();
        const auto lines = std::make_shared<QStringList>();
        const auto on_thread = std::make_shared<bool>(true);
        // The thread this object lives in. Both callbacks compare it with the thread they run on,
        // and one wrong call makes the flag false for good, because it is combined with its
        // earlier value.
        QThread *const own = thread();
        const auto box = std::make_shared<PhotoPostBox>(this);
        start_photo_job(
            src,
            out,
            options("JPEG"),
            box,
            [=](const QString &line) {
                *on_thread = *on_thread && QThread::currentThread() == own;
                *seen << "log";
                *lines << line;
            },
            [=](bool ok) {
                *on_thread = *on_thread && QThread::currentThread() == own;
                *seen << (ok ? "done true" : "done false");
            });
        // Calls from the job arrive through this thread's event loop, which QTRY_VERIFY keeps
        // running while it waits. A plain blocking wait would not let them in.
        QTRY_VERIFY(seen->contains("done true") || seen->contains("done false"));
        // After the first "done", the job is left to finish and the events still waiting are
        // delivered. A doubled or late call would then be in the list and make the comparison
        // below fail.
        QVERIFY(wait_for_photo_jobs(10000));
        QCoreApplication::processEvents();
        QCOMPARE(*seen, events);
        QVERIFY(*on_thread);
        QCOMPARE(QFile::exists(out), good);
        if (!good) {
            // Repeats the conversion directly to learn the expected error, so the test doesn't
            // depend on a library's wording. The output name differs between the two runs, so the
            // message must not contain it.
            const QString error = convert_photo(src, dir.filePath("again.jpg"), options("JPEG"));
            QCOMPARE(*lines, QStringList{QStringLiteral("  ❌  Error: %1\n").arg(error)});
        }
    }

    void closed_box_takes_nothing_data()
    {
        QTest::addColumn<bool>("good");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    // A closed box must stop both the callbacks and the output file. The counter is shared with
    // the callbacks, so it stays valid even if one of them were to run after this function has
    // returned.
    void closed_box_takes_nothing()
    {
        QFETCH(bool, good);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        if (good)
            write_picture(src, "JPEG");
        else
            write_file(src, "not a picture");
        const QString out = dir.filePath("out.jpg");
        const auto calls = std::make_shared<int>(0);
        const auto box = std::make_shared<PhotoPostBox>(this);
        // As the receiver's destructor does; the job has not even started.
        box->close();
        start_photo_job(
            src,
            out,
            options("JPEG"),
            box,
            [=](const QString &) { ++*calls; },
            [=](bool) { ++*calls; });
        // Waiting comes first, then the delivery of events. The other way round, a call posted by
        // a job that was still running would be missed and the count of 0 would prove nothing.
        QVERIFY(wait_for_photo_jobs(10000));
        QCoreApplication::processEvents();
        QCOMPARE(*calls, 0);
        QVERIFY(!QFile::exists(out));
        // The job did run: the same conversion writes a file when someone takes it.
        if (good)
            QCOMPARE(convert_photo(src, out, options("JPEG")), QString());
    }

    // ---- damaged files -----------------------------------------------------------------------

    // Cuts and bit flips of small good files of each kind: each one converts or fails with a
    // message, and none takes the process down.
    void damaged_files_fail_cleanly_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"JPEG", "PNG", "TIFF", "WebP", "BMP", "HEIC", "DNG"})
            QTest::newRow(format) << format;
    }
    void damaged_files_fail_cleanly()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString suffix = format == "DNG" ? QString(".dng") : output_extension(format);
        const QString good = dir.filePath("good" + suffix);
        if (format == "DNG")
            QVERIFY(write_dng(good));
        else
            write_picture(good, format);
        const QByteArray bytes = read_file(good);
        // The undamaged file must convert, or later failures would say nothing about the damage.
        QCOMPARE(convert_photo(good, dir.filePath("good-out.jpg"), options("JPEG")), QString());

        QList<std::pair<QString, QByteArray>> damaged;
        // Very short files, starting with an empty one, end inside or just after the signature.
        // left() returns the whole array when asked for more than there is, so a small file causes
        // no trouble here.
        for (qsizetype length : {0, 1, 2, 10, 100})
            damaged.append({QStringLiteral("cut at %1").arg(length), bytes.left(length)});
        // Adds 39 cuts spread evenly over the file. Multiplying before dividing keeps them even:
        // with 1000 bytes they fall at 25, 50, 75 and so on up to 975. With the 5 short cuts and
        // the 60 flipped copies below, each format gets 104 damaged files.
        for (int i = 1; i < 40; ++i) {
            const qsizetype length = bytes.size() * i / 40;
            damaged.append({QStringLiteral("cut at %1").arg(length), bytes.left(length)});
        }
        // Flips in the first and last 512 bytes hit headers and directories (TIFF keeps its
        // directory at the end), the rest anywhere.
        QRandomGenerator random(20240611);
        const qsizetype size = bytes.size();
        for (int i = 0; i < 60; ++i) {
            QByteArray copy = bytes;
            QStringList where;
            // The remainder of i by 3 decides both the number of flips and the place: 0 gives one
            // flip near the start, 1 gives two near the end and 2 gives three anywhere.
            for (int flip = 0; flip <= i % 3; ++flip) {
                // A file shorter than 512 bytes limits the range to its own size. The offset from
                // the end then runs from size - 1 down to size - span, which can't be negative.
                const qsizetype span = qMin<qsizetype>(512, size);
                const qsizetype at = i % 3 == 0   ? random.bounded(span)
                                     : i % 3 == 1 ? size - 1 - random.bounded(span)
                                                  : random.bounded(size);
                const int bit = random.bounded(8);
                // XOR with a single set bit turns just that bit over: bit 3 changes 0x41 to 0x49.
                // Two flips that land on the same bit cancel out, which does no harm, as a good
                // file may convert.
                copy[at] = char(copy[at] ^ (1 << bit));
                where << QStringLiteral("%1:%2").arg(at).arg(bit);
            }
            damaged.append({QStringLiteral("flip %1").arg(where.join(u' ')), copy});
        }

        for (int i = 0; i < damaged.size(); ++i) {
            // Refers to the list's own entry without copying the contents, so the list must not
            // change inside this loop.
            const auto &[what, contents] = damaged.at(i);
            // The suffix of the kind is kept, because the name decides the decoder: a damaged DNG
            // must still reach LibRaw.
            const QString src = dir.filePath(QStringLiteral("damaged%1%2").arg(i).arg(suffix));
            write_file(src, contents);
            const QString out = dir.filePath(QStringLiteral("out%1.jpg").arg(i));
            const QString error = convert_photo(src, out, options("JPEG"));
            // Carries the cut or the flipped positions, written as offset:bit, into the failure
            // message. With it, the file that caused the trouble can be made again.
            const QByteArray context = (what + ": " + error).toUtf8();
            // Both outcomes are allowed, but not a mixture. Success needs a file that starts like
            // a JPEG; failure needs a message with visible text and no file at all.
            if (error.isEmpty()) {
                QVERIFY2(read_file(out).startsWith("\xFF\xD8"), context.constData());
            } else {
                QVERIFY2(!error.trimmed().isEmpty(), context.constData());
                QVERIFY2(!QFile::exists(out), context.constData());
            }
            // Removes each pair before the next is written, so the temporary directory doesn't
            // fill up with a hundred pictures.
            QFile::remove(src);
            QFile::remove(out);
        }
    }

private:
    // A picture with all four kinds of metadata, shared by the two metadata tests so that one
    // shows as kept what the other shows as removed. It stands outside the slots section, since Qt
    // Test would run a private slot as a test.
    static Picture tagged_picture()
    {
        Picture pic;
        pic.camera_tags = true;
        pic.xmp = true;
        pic.iptc = true;
        pic.icc = true;
        return pic;
    }
};

// Builds a main() with a QCoreApplication, which needs no display yet provides the event loop that
// the job tests wait on. The moc file is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPhotoConvert)
#include "tst_photo_convert.moc"
