// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include "hostile_photos.h"

#include "core/media_types.h"
#include "core/photo/formats.h"
#include "core/photo/libraries.h"
#include "core/photo/loading.h"
#include "core/photo/memory_budget.h"
#include "core/photo/metadata.h"
#include "core/photo/photo_convert.h"
#include "core/photo/photo_job.h"
#include "core/photo/resize.h"
#include "core/photo/saving.h"
#include "test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <memory>

using vips::VImage;

namespace {

// Sample camera RAW read where its package installs it, never copied into the source tree.
// canonCr2Converts, the CR2 row of rawDateAndCamera and the "cut raw" row of failures need it, and
// they fail rather than skip when it is absent.
const QString CANON_CR2 = QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");
// Display P3 and Rec. 2020 pictures, whose profiles' PCS illuminant is not D50.
const QString WIDE_GAMUT = QStringLiteral("/usr/share/libjxl-testdata/external/wide-gamut-tests/");

// The output formats' names, in the window's order.
QStringList photoFormatNames()
{
    // Keeps the order of photoFormats(), which inputAndOutputLists pins down. The data functions
    // that loop over this list get their rows from it, so a format added to the table is tested by
    // them with no further change.
    QStringList names;
    for (const PhotoFormatInfo &info : photoFormats())
        names << info.name;
    return names;
}

// The output format the window calls `name`; the data tables name formats as the window does.
PhotoFormat outFormat(const QString &name)
{
    // value() throws std::bad_optional_access for a name that is not an output format, so a slip
    // in a data table stops the test at once. HEIC and DNG are inputs without an entry here, which
    // is why damagedFilesFailCleanly asks photoFormatNamed itself.
    return photoFormatNamed(name).value();
}

// Sets the format and leaves the rest at PhotoOptions' defaults. Tests build on those defaults:
// metadataKeptWithoutStrip expects nothing to be stripped, and the size checks of unresized
// conversions expect no scaling.
PhotoOptions options(const QString &format)
{
    PhotoOptions opts;
    opts.outFmt = outFormat(format);
    return opts;
}

VImage readImage(const QString &path)
{
    // libvips picks the loader from the file's contents and reads the header here; pixels are
    // computed when a later call asks for them. The encoded name is a temporary that lives until
    // the end of this full expression, long enough for the call.
    return VImage::new_from_file(QFile::encodeName(path).constData());
}

bool hasField(const VImage &img, const char *name)
{
    // get_typeof gives 0 for a field that the image lacks. Asking first matters because
    // get_string, get_int and get_blob throw vips::VError on a missing field, which would end the
    // test with an exception instead of a plain comparison.
    return img.get_typeof(name) != 0;
}

// Lists the GPS fields that libvips parsed out of the EXIF block. An empty list does not prove
// that the block has no GPS directory, so exifHasGpsDirectory looks at the raw bytes as well.
QStringList gpsFields(const VImage &img)
{
    QStringList found;
    gchar **fields = vips_image_get_fields(img.get_image());
    for (gchar **field = fields; *field; ++field) {
        // libvips names EXIF fields by directory, "exif-ifd0-Make" for the main one and
        // "exif-ifd3-GPSLatitude" for the GPS one.
        if (QByteArray(*field).startsWith("exif-ifd3-GPS"))
            found << QString::fromUtf8(*field);
    }
    // vips_image_get_fields hands over a null-terminated array that the caller must free, strings
    // and all. The names were copied into QStrings above, so nothing in the list points into it
    // afterwards.
    g_strfreev(fields);
    return found;
}

QByteArray blobOf(const VImage &img, const char *name)
{
    // A missing field gives an empty array, so callers can search the result with contains() and
    // get false where the metadata was stripped.
    if (!hasField(img, name))
        return {};
    size_t length = 0;
    const void *data = img.get_blob(name, &length);
    // The blob stays the image's own memory. This constructor copies the bytes, so the result may
    // outlive the image.
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

// The first 19 characters of an EXIF field as libvips gives it (a date is 19), or nothing.
QByteArray exifText(const VImage &img, const char *name)
{
    // libvips appends a description in brackets to an EXIF value, as in "2 (Inch, Short, ...)".
    // The cut drops it after a full-length date; for shorter values part of it remains, so callers
    // compare a further left() of the value's own length.
    return hasField(img, name) ? QByteArray(img.get_string(name)).left(19) : QByteArray();
}

// Whether the EXIF block as the file holds it (not as libvips parses it) points to a GPS
// directory: tag 0x8825 among IFD0's entries.
bool exifHasGpsDirectory(const VImage &img)
{
    // Parses just enough TIFF structure to find one tag: byte order, offset of the first
    // directory, then its entries. An image without EXIF gives an empty block, whose reads return
    // 0, so there are no entries to visit and the answer is false.
    QByteArray tiff = blobOf(img, VIPS_META_EXIF_NAME);
    // Offsets inside the block count from the byte-order mark, so the "Exif" prefix has to go
    // before anything is read. Its length is given as 6 because the two zero bytes would otherwise
    // end the string at 4.
    if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    const bool little = tiff.startsWith("II");
    // Reads an unsigned number of two or four bytes in the block's own byte order. A position
    // outside the block reads as 0 instead of running past the buffer, so a wrong offset ends in
    // "not found".
    const auto number = [&](qsizetype at, int bytes) -> quint32 {
        if (at < 0 || at + bytes > tiff.size())
            return 0;
        const char *p = tiff.constData() + at;
        if (bytes == 2)
            return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory, which starts with a two-byte
    // count of entries.
    const qsizetype ifd0 = number(4, 4);
    const quint32 entries = number(ifd0, 2);
    // Entries are 12 bytes long and begin with a two-byte tag. With the directory at 8, the count
    // is at 8 and the tags are at 10, 22, 34 and so on.
    for (quint32 i = 0; i < entries; ++i) {
        if (number(ifd0 + 2 + 12 * qsizetype(i), 2) == 0x8825)
            return true;
    }
    return false;
}

// The horizontal resolution that the EXIF block gives, in dots per inch; 0 when none.
double exifDpi(const VImage &img)
{
    // Turns libvips' text for a field into a number. "300/1 (...)" is cut at the space and split
    // at the slash, giving 300 / 1; "2 (Inch, ...)" has no slash, so the divisor defaults to 1. A
    // missing field is an empty text and comes out as 0 / 1, which is 0.
    const auto number = [&img](const char *name) {
        const QByteArray text = exifText(img, name);
        const QList<QByteArray> fraction = text.left(text.indexOf(' ')).split('/');
        return fraction.value(0).toDouble() / fraction.value(1, "1").toDouble();
    };
    // Unit 3 is the centimetre, and an inch has 2.54 of them, so 100 dots per cm become 254 dpi.
    // Other values, a missing unit included, are taken as dots per inch already.
    const double perCm = number("exif-ifd0-ResolutionUnit") == 3 ? 2.54 : 1;
    return number("exif-ifd0-XResolution") * perCm;
}

// The resolution a file gives, in dots per inch. libvips 8.14 reads none from a WebP, whose only
// place for it is the EXIF block.
double dpiOf(const VImage &img)
{
    // The "vips-loader" field exists on images that a loader produced, so this function is meant
    // for pictures read back from a file.
    if (QByteArray(img.get_string("vips-loader")) == "webpload")
        return exifDpi(img);
    // libvips keeps resolution in pixels per millimetre: 300 dpi is stored as about 11.81, and
    // 11.81 × 25.4 is about 300. Callers round the result because the way there and back is not
    // exact.
    return img.xres() * 25.4;
}

// What the two metadata boxes say, in the order the window shows them.
enum class Keep { All, AllButLocation, Nothing };

// Writes both flags, so whatever the options held before is replaced. Keep::Nothing leaves
// removeLocation false, which means that stripping alone has to take the position out too.
void keep(PhotoOptions *opts, Keep what)
{
    opts->stripExif = what == Keep::Nothing;
    opts->removeLocation = what == Keep::AllButLocation;
}

// Gives the data rows their tags, so a failing row names the choice that was under test.
const char *keepName(Keep what)
{
    return what == Keep::All              ? "kept"
           : what == Keep::AllButLocation ? "location removed"
                                          : "stripped";
}

// The colour of an area, by name, so a failure shows what was there instead.
QString colourAt(const VImage &img, int left, int top, int width, int height)
{
    // Averages each band over the area and sorts the result into a few wide colour classes, wide
    // enough to take in the losses of JPEG and WebP. The area must lie inside the picture, since
    // crop throws otherwise.
    VImage area = img.crop(left, top, width, height);
    // CMYK bands measure ink, where a high value is dark, so the thresholds below would read them
    // the wrong way round.
    if (area.interpretation() == VIPS_INTERPRETATION_CMYK)
        area = area.colourspace(VIPS_INTERPRETATION_sRGB);
    // Brings 16-bit values to the 8-bit scale of the thresholds: 65535 / 257 is exactly 255.
    if (area.format() == VIPS_FORMAT_USHORT)
        area = area.linear(1.0 / 257, 0.0);
    std::vector<double> m;
    // Stops at three bands, so a fourth one does not enter the judgement.
    for (int b = 0; b < std::min(area.bands(), 3); ++b)
        m.push_back(area.extract_band(b).avg());
    // A one-band picture is treated as red, green and blue of equal strength, so grey files can be
    // named white or grey like the others.
    if (m.size() == 1)
        m = {m[0], m[0], m[0]};
    // White needs the darkest band above 235. Grey needs the bands within 30 of each other and
    // between 60 and 200, so (128, 130, 126) is grey while (220, 220, 220) is neither and is
    // reported with its numbers.
    const double hi = std::max({m[0], m[1], m[2]});
    const double lo = std::min({m[0], m[1], m[2]});
    if (lo > 235)
        return QStringLiteral("white");
    if (hi - lo < 30 && lo > 60 && hi < 200)
        return QStringLiteral("grey");
    // One band must stand above 150 with the two others below 100. The modulo wraps round: for
    // blue, b is 2 and the others are (2 + 1) % 3 = 0 and (2 + 2) % 3 = 1.
    for (int b = 0; b < 3; ++b) {
        if (m[b] > 150 && m[(b + 1) % 3] < 100 && m[(b + 2) % 3] < 100)
            return QStringList{QStringLiteral("red"),
                               QStringLiteral("green"),
                               QStringLiteral("blue")}[b];
    }
    return QStringLiteral("other (%1, %2, %3)").arg(m[0]).arg(m[1]).arg(m[2]);
}

// The colours of the four corners: top left, top right, bottom left, bottom right.
QStringList cornerColours(const VImage &img)
{
    // Samples squares of 8 × 8 pixels, 2 pixels in from the edges. On a 96 × 64 picture the
    // right-hand squares cover columns 86 to 93 and the lower ones rows 54 to 61, so the outermost
    // pixels, which compression may blur, have no say.
    const int w = img.width();
    const int h = img.height();
    return {colourAt(img, 2, 2, 8, 8),
            colourAt(img, w - 10, 2, 8, 8),
            colourAt(img, 2, h - 10, 8, 8),
            colourAt(img, w - 10, h - 10, 8, 8)};
}

// A JPEG's SOF0 size fields rewritten, the rest of the file left as it was.
QByteArray withJpegSize(QByteArray jpeg, quint16 width, quint16 height)
{
    // Walks the segments from byte 2, just after the start-of-image marker. The bound keeps the
    // highest index used, at + 8, inside the array.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        // Segments start with 0xFF. Anything else means that the walk has left the header, and the
        // function gives up with an empty result.
        if (uchar(jpeg[at]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[at + 1]);
        // The segment length is big-endian and counts its own two bytes but not the marker's two,
        // hence the step of 2 + length below.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // After marker and length comes one byte of sample precision, so height sits at 5 and 6
        // and width at 7 and 8, height first. For 64250, which is 0xFAFA, both bytes become 0xFA.
        if (marker == 0xC0) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + length;
    }
    // No SOF0 was found. The caller checks for the empty array, so the test cannot go on with an
    // unchanged file by mistake.
    return {};
}

// Puts back the machine's decode limit, however the test ends.
class DecodeLimitGuard
{
public:
    explicit DecodeLimitGuard(qint64 bytes) { setPhotoDecodeLimit(bytes); }
    // QVERIFY and QCOMPARE return from the test function when they fail, so the reset has to sit
    // in a destructor; a call at the end of the test would be jumped over and the low limit would
    // reach the tests that follow.
    ~DecodeLimitGuard() { setPhotoDecodeLimit(0); }
};

// Returns a copy of the embedded colour profile, empty when there is none. wideGamutColoursKept
// compares these bytes whole, so a profile that was rewritten counts as changed even if it
// describes the same colours.
QByteArray iccOf(const VImage &img)
{
    if (img.get_typeof(VIPS_META_ICC_NAME) == 0)
        return {};
    size_t length = 0;
    const void *data = img.get_blob(VIPS_META_ICC_NAME, &length);
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

// Puts back the decoders a test switched off, however the test ends.
class LibrariesGuard
{
public:
    // Takes its copy on construction, so the guard has to be created before the test calls
    // setPhotoLibraries; created after it, it would save and restore the changed set.
    LibrariesGuard()
        : m_saved(photoLibraries())
    {}
    ~LibrariesGuard() { setPhotoLibraries(m_saved); }

private:
    PhotoLibraries m_saved;
};

} // namespace

// Runs photo conversions end to end and judges them by the files they leave. Qt Test calls the
// private slots in turn and pairs a slot with the "_data" slot of the same name, whose rows it
// runs one by one. The usual path is to write a fixture into a temporary directory, check where
// needed that it really has the property under test, convert it, and read the output back with
// libvips. A failed check returns from the slot at once, so cleaning up is left to destructors:
// QTemporaryDir for files and the two guards for process-wide settings.
class TestPhotoConvert : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the others. libvips has to be initialised before any
    // other call into it, the fixture writers' included.
    void initTestCase()
    {
        QVERIFY(VIPS_INIT("tst_photo_convert") == 0);
        // Fixtures are written and read back under fresh names, but never from a cache.
        vips_cache_set_max(0);
    }

    // ---- tables ------------------------------------------------------------------------------

    void formatRules_data()
    {
        // The "extension" and "quality" columns are not fetched in the test; QTEST looks them up
        // by name and compares against the current row.
        QTest::addColumn<PhotoFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("quality");
        QTest::newRow("JPEG") << PhotoFormat::Jpeg << "JPEG"
                              << ".jpg" << true;
        QTest::newRow("PNG") << PhotoFormat::Png << "PNG"
                             << ".png" << false;
        QTest::newRow("TIFF") << PhotoFormat::Tiff << "TIFF"
                              << ".tiff" << false;
        QTest::newRow("WebP") << PhotoFormat::WebP << "WebP"
                              << ".webp" << true;
        QTest::newRow("BMP") << PhotoFormat::Bmp << "BMP"
                             << ".bmp" << false;
    }
    // Goes round from the enum value to its table entry, to its name and back to the enum. Two
    // entries that shared a name would break the way back for one of them.
    void formatRules()
    {
        QFETCH(PhotoFormat, format);
        QFETCH(QString, name);
        // The name the window shows leads back to the same format.
        QCOMPARE(photoFormatInfo(format).format, format);
        QCOMPARE(photoFormatInfo(format).name, name);
        QCOMPARE(photoFormatNamed(name), std::optional(format));
        QTEST(outputExtension(format), "extension");
        QTEST(qualityApplies(format), "quality");
        QVERIFY(!photoFormatInfo(format).note.isEmpty());
    }

    // QStringList comparison heeds order, so this fixes both the contents and the sequence: the
    // RAW suffixes first, then the formats that libvips decodes. Adding an input or output format
    // means changing the list here as well.
    void inputAndOutputLists()
    {
        QCOMPARE(mediaExtensions(MediaKind::Photo),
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
        QCOMPARE(photoFormatNames(), QStringList({"JPEG", "PNG", "TIFF", "WebP", "BMP"}));
    }

    // ---- resizing ----------------------------------------------------------------------------

    void resizeSizes_data()
    {
        // These rows also serve resizeImages and convertedSizesAreExact, so the calculated size,
        // the resized image and the written file are held to one table. The mode travels as an int
        // and is cast back by the tests.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        const int width = int(ResizeMode::Width);
        const int pct = int(ResizeMode::Pct);
        const int none = int(ResizeMode::None);
        const int longSide = int(ResizeMode::LongSide);
        QTest::newRow("width 4:3") << width << 1920 << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("width 3:2") << width << 1920 << QSize(6000, 4000) << QSize(1920, 1280);
        QTest::newRow("width equal") << width << 1920 << QSize(1920, 1080) << QSize(1920, 1080);
        QTest::newRow("width smaller") << width << 1920 << QSize(800, 600) << QSize(800, 600);
        // Width bounds the width alone: 3000 × 4000 becomes 1920 wide and 4000 × 1920 / 3000 =
        // 2560 high, more than the bound. The long-side mode below gives 1440 × 1920 for the same
        // picture.
        QTest::newRow("width portrait") << width << 1920 << QSize(3000, 4000) << QSize(1920, 2560);
        // 1001 × 1000 / 1999 is 500.75, which must be cut to 500 and not rounded to 501.
        QTest::newRow("width truncates") << width << 1000 << QSize(1999, 1001) << QSize(1000, 500);
        QTest::newRow("pct 50") << pct << 50 << QSize(4000, 3000) << QSize(2000, 1500);
        // One per cent of 50 is 0.5, which truncates to 0. A picture needs at least one pixel each
        // way, so the result is raised to 1.
        QTest::newRow("pct 1 floors at 1") << pct << 1 << QSize(50, 50) << QSize(1, 1);
        QTest::newRow("pct 200") << pct << 200 << QSize(33, 17) << QSize(66, 34);
        // Whole-number arithmetic would give 29 here. In doubles, 100 × 0.29 is
        // 28.999999999999996, which truncates to 28; 57 per cent gives 56 in the same way, and
        // 3000 × 0.29 gives 869. Reordering the arithmetic in resizeSize would change these
        // results.
        QTest::newRow("pct 29 of 100") << pct << 29 << QSize(100, 100) << QSize(28, 28);
        QTest::newRow("pct 57 of 100") << pct << 57 << QSize(100, 100) << QSize(56, 56);
        QTest::newRow("pct 29 of 3000") << pct << 29 << QSize(3000, 100) << QSize(869, 28);
        // The value of 10 must have no effect in this mode.
        QTest::newRow("none") << none << 10 << QSize(4000, 3000) << QSize(4000, 3000);
        // The longer side is bounded, whichever it is, and never enlarged.
        QTest::newRow("long side landscape")
            << longSide << 1920 << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("long side portrait")
            << longSide << 1920 << QSize(3000, 4000) << QSize(1440, 1920);
        QTest::newRow("long side square")
            << longSide << 1000 << QSize(2000, 2000) << QSize(1000, 1000);
        QTest::newRow("long side equal")
            << longSide << 1920 << QSize(1080, 1920) << QSize(1080, 1920);
        QTest::newRow("long side smaller")
            << longSide << 1920 << QSize(600, 800) << QSize(600, 800);
        // The mirror of "width truncates": the height is the long side here, and the width, 1001 ×
        // 1000 / 1999 = 500.75, is cut to 500.
        QTest::newRow("long side truncates")
            << longSide << 1000 << QSize(1001, 1999) << QSize(500, 1000);
    }
    // The row's value goes into the fields of all three resizing modes, so one column serves every
    // mode and the mode alone decides which field counts.
    void resizeSizes()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, in);
        PhotoOptions opts;
        opts.resize = ResizeMode(mode);
        opts.maxW = value;
        opts.pct = value;
        opts.longSide = value;
        QTEST(resizeSize(in.width(), in.height(), opts), "out");
    }

    // libvips rounds scale factors its own way; the pictures must come out at exactly the
    // size the table promises, or a 1000-pixel bound gives 999.
    void resizeImages_data() { resizeSizes_data(); }
    // Checks the image that libvips builds and not just the calculated size. VImage::black
    // produces its pixels on demand, so even the 6000 × 4000 row needs no full picture in memory.
    void resizeImages()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        PhotoOptions opts;
        opts.resize = ResizeMode(mode);
        opts.maxW = value;
        opts.pct = value;
        opts.longSide = value;
        const VImage img = VImage::black(in.width(), in.height(), VImage::option()->set("bands", 3));
        const VImage resized = applyResize(img, opts);
        QCOMPARE(QSize(resized.width(), resized.height()), out);
        // When the size does not change, applyResize has to return the very image it was given, so
        // that no needless resampling step touches the pixels. Percentages are left out of this
        // rule.
        if (in == out && opts.resize != ResizeMode::Pct)
            QVERIFY(resized.get_image() == img.get_image());
        // The pixels can be computed at that size, not only the header.
        QCOMPARE(resized.crop(out.width() - 1, out.height() - 1, 1, 1).avg(), 0.0);
    }

    // A conversion decodes a JPEG at ½, ¼ or ⅛ of its size when it is to shrink that much;
    // the output still comes out at exactly the size the table promises.
    void convertedSizesAreExact_data() { resizeSizes_data(); }
    // Starts from a JPEG on disk, since it is the loader that can shrink while decoding. The size
    // left after that first step is already rounded, so a second scaling based on a plain factor
    // could miss the target by a pixel.
    void convertedSizesAreExact()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, in);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        const QString out = dir.filePath("out.png");
        VImage::black(in.width(), in.height(), VImage::option()->set("bands", 3))
            .jpegsave(QFile::encodeName(src).constData());
        PhotoOptions opts = options("PNG");
        opts.resize = ResizeMode(mode);
        opts.maxW = value;
        opts.pct = value;
        opts.longSide = value;
        // convertPhoto returns its error text and an empty string on success. Comparing with
        // QString() instead of asking isEmpty() makes a failing test print that text.
        QCOMPARE(convertPhoto(src, out, opts), QString());
        const VImage written = readImage(out);
        QTEST(QSize(written.width(), written.height()), "out");
    }

    // Decoding at a fraction of the size (JPEG, WebP) or a RAW at half size gives what the
    // whole picture decoded and then scaled gives, to the eye: PSNR of 45 dB or more, the same
    // size, upright.
    void scaledDecodeMatchesWholeDecode_data()
    {
        // "JPEG" is written with colour at reduced resolution and "JPEG 4:4:4" with colour at full
        // resolution. "out" is the size of the upright picture, while "size" is the size before
        // the orientation is applied.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size"); // as stored
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("out");
        const int width = int(ResizeMode::Width);
        const int pct = int(ResizeMode::Pct);
        QTest::newRow("JPEG 4:2:0, ½")
            << "JPEG" << QSize(3000, 2000) << 0 << width << 1200 << QSize(1200, 800);
        QTest::newRow("JPEG 4:4:4")
            << "JPEG 4:4:4" << QSize(3000, 2000) << 0 << width << 700 << QSize(700, 466);
        // Half of 4000 is 2000, barely more than the 1920 wanted, so the decoded half is used
        // almost pixel for pixel and little further scaling can hide a difference.
        QTest::newRow("JPEG ½, just")
            << "JPEG" << QSize(4000, 3000) << 0 << width << 1920 << QSize(1920, 1440);
        QTest::newRow("JPEG ¼") << "JPEG" << QSize(3000, 2000) << 0 << pct << 12 << QSize(360, 240);
        // The reduction is 4000 / 240, nearly 17 times, which is more than the ⅛ a JPEG decoder
        // offers; the rest has to be done by ordinary scaling.
        QTest::newRow("JPEG ⅛") << "JPEG" << QSize(4000, 2000) << 0 << width << 240
                                << QSize(240, 120);
        // Stored 4000 × 3000 and shown as 3000 × 4000, so a width of 1000 gives a height of 4000 ×
        // 1000 / 3000 = 1333. Taking the bound against the stored width would choose the wrong
        // fraction.
        QTest::newRow("JPEG orientation 6")
            << "JPEG" << QSize(4000, 3000) << 6 << width << 1000 << QSize(1000, 1333);
        QTest::newRow("JPEG orientation 3")
            << "JPEG" << QSize(3000, 2000) << 3 << pct << 30 << QSize(900, 600);
        QTest::newRow("WebP") << "WebP" << QSize(2400, 1600) << 0 << width << 700
                              << QSize(700, 466);
        QTest::newRow("DNG half size")
            << "DNG" << QSize(6000, 4000) << 0 << width << 1920 << QSize(1920, 1280);
        // Half of 2400 is exactly the 1200 asked for, the limit case in which the half-size decode
        // needs no more scaling.
        QTest::newRow("DNG half size, just")
            << "DNG" << QSize(2400, 1600) << 0 << width << 1200 << QSize(1200, 800);
        QTest::newRow("DNG half size, orientation 6")
            << "DNG" << QSize(2400, 1600) << 6 << width << 800 << QSize(800, 1200);
        // Orientation 8 makes this 1600 × 2400 upright, and 40 per cent of that is 640 × 960.
        QTest::newRow("DNG half size, orientation 8")
            << "DNG" << QSize(2400, 1600) << 8 << pct << 40 << QSize(640, 960);
        // The long side of the upright picture, on its side as stored.
        const int longSide = int(ResizeMode::LongSide);
        QTest::newRow("JPEG long side, portrait ½")
            << "JPEG" << QSize(2000, 3000) << 0 << longSide << 1400 << QSize(933, 1400);
        // The upright picture is 3000 × 4000. A quarter of the long side is 1000, still above the
        // 900 wanted, and the short side comes to 3000 × 900 / 4000 = 675.
        QTest::newRow("JPEG long side, orientation 6 ¼")
            << "JPEG" << QSize(4000, 3000) << 6 << longSide << 900 << QSize(675, 900);
        QTest::newRow("WebP long side")
            << "WebP" << QSize(1600, 2400) << 0 << longSide << 700 << QSize(466, 700);
        QTest::newRow("DNG half size, long side, orientation 6")
            << "DNG" << QSize(2400, 1600) << 6 << longSide << 1000 << QSize(666, 1000);
    }
    // Makes the same picture in two ways, through convertPhoto and through loadImage followed by
    // applyResize, and compares them pixel by pixel. The output is PNG so that lossy compression
    // adds no difference of its own.
    void scaledDecodeMatchesWholeDecode()
    {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(int, orientation);
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, out);
        QTemporaryDir dir;
        // Setting metadata changes the image it is called on. libvips images can be shared between
        // handles, so the orientation goes on a private copy.
        VImage picture = photoLike(size.width(), size.height()).copy();
        // 0 in the table means that no orientation tag is written.
        if (orientation > 0)
            picture.set(VIPS_META_ORIENTATION, orientation);
        const QString src = dir.filePath(format == "DNG"    ? "in.dng"
                                         : format == "WebP" ? "in.webp"
                                                            : "in.jpg");
        const QByteArray name = QFile::encodeName(src);
        // The subsampling is set outright for JPEG because libvips' automatic choice turns it off
        // from quality 90 upwards, and 90 is the quality used here; without it the 4:2:0 rows
        // would test the same file type as the 4:4:4 row.
        if (format == "DNG")
            QVERIFY(writeDngOf(src, picture, orientation));
        else if (format == "WebP")
            picture.webpsave(name.constData(), VImage::option()->set("Q", 90));
        else
            picture.jpegsave(name.constData(),
                             VImage::option()->set("Q", 90)->set("subsample_mode",
                                                                 format == "JPEG"
                                                                     ? VIPS_FOREIGN_SUBSAMPLE_ON
                                                                     : VIPS_FOREIGN_SUBSAMPLE_OFF));

        PhotoOptions opts = options("PNG");
        opts.resize = ResizeMode(mode);
        opts.maxW = value;
        opts.pct = value;
        opts.longSide = value;
        const QString written = dir.filePath("out.png");
        QCOMPARE(convertPhoto(src, written, opts), QString());
        const VImage converted = readImage(written);
        QCOMPARE(QSize(converted.width(), converted.height()), out);

        // The reference: decoded at full size, then scaled by the same options. It must have the
        // promised size as well, or the subtraction below would compare pictures that do not line
        // up.
        const VImage whole = applyResize(loadImage(src), opts);
        QCOMPARE(QSize(whole.width(), whole.height()), out);
        const VImage difference = converted.cast(VIPS_FORMAT_FLOAT) - whole.cast(VIPS_FORMAT_FLOAT);
        // The mean of the squared differences over all pixels and bands.
        const double mse = (difference * difference).avg();
        // 45 dB corresponds to a mean squared error of about 2, that is, a typical difference of
        // some 1.4 levels out of 255. The lower bound of 1e-9 stands in for an error of 0, which
        // would divide by zero; identical pictures then come out at about 138 dB.
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
        // Printed for passing rows too, so the log shows how near to the limit a row is.
        qInfo("%s: PSNR %.1f dB", QTest::currentDataTag(), psnr);
        QVERIFY2(psnr >= 45, qPrintable(QString("PSNR %1 dB").arg(psnr)));
    }

    // ---- save options ------------------------------------------------------------------------

    void saveKwargs_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("optimize");
        QTest::addColumn<bool>("lzw");
        // A quality of -1 stands for a format that has no such setting. Both values of "strip" are
        // crossed with the formats because stripping must leave the other save options alone.
        for (bool strip : {false, true}) {
            const char *s = strip ? " strip" : "";
            QTest::addRow("JPEG%s", s) << "JPEG" << strip << 85 << true << false;
            QTest::addRow("WebP%s", s) << "WebP" << strip << 85 << false << false;
            QTest::addRow("TIFF%s", s) << "TIFF" << strip << -1 << false << true;
            QTest::addRow("PNG%s", s) << "PNG" << strip << -1 << false << false;
            QTest::addRow("BMP%s", s) << "BMP" << strip << -1 << false << false;
        }
    }
    void saveKwargs()
    {
        QFETCH(QString, format);
        QFETCH(bool, strip);
        PhotoOptions opts = options(format);
        // Set for formats without a quality setting too: their rows expect -1, which shows that
        // the number is dropped there and not passed on to the saver.
        opts.quality = 85;
        opts.stripExif = strip;
        const SaveOptions kwargs = saveOptionsFor(opts);
        QCOMPARE(kwargs.format, outFormat(format));
        QTEST(kwargs.quality, "quality");
        QTEST(kwargs.optimize, "optimize");
        QTEST(kwargs.lzw, "lzw");
        QCOMPARE(kwargs.strip, strip);
    }

    void qualitySetsFileSize_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("JPEG") << "JPEG";
        QTest::newRow("WebP") << "WebP";
    }
    // Converts one picture at quality 50 and at 100 and expects the first file to be smaller,
    // which shows that the setting reaches the encoder.
    void qualitySetsFileSize()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // Noise, so quality decides the size.
        QRandomGenerator random(42);
        // Three bytes per pixel, 96 × 64 × 3 = 18432 in all. new_from_memory does not copy them,
        // so the vector has to stay alive until the PNG is written. The fixed seed gives the same
        // noise in each run.
        std::vector<uint8_t> bytes(96 * 64 * 3);
        for (uint8_t &byte : bytes)
            byte = uint8_t(random.bounded(256));
        // PNG is lossless, so both conversions start from the full noise; a lossy source would
        // already have smoothed it.
        const QString src = dir.filePath("noise.png");
        VImage::new_from_memory(bytes.data(), bytes.size(), 96, 64, 3, VIPS_FORMAT_UCHAR)
            .pngsave(QFile::encodeName(src).constData());
        qint64 sizes[2] = {};
        for (int i : {0, 1}) {
            PhotoOptions opts = options(format);
            opts.quality = i == 0 ? 50 : 100;
            const QString out = dir.filePath(QStringLiteral("q%1").arg(opts.quality));
            QCOMPARE(convertPhoto(src, out, opts), QString());
            sizes[i] = QFileInfo(out).size();
        }
        // QFileInfo::size() is 0 for a file that does not exist, so the first condition also
        // catches a conversion that reported success and wrote nothing.
        QVERIFY2(sizes[0] > 0 && sizes[0] < sizes[1],
                 qPrintable(QStringLiteral("%1 vs %2").arg(sizes[0]).arg(sizes[1])));
    }

    // Asks libtiff directly for the tag in the file, so the answer does not depend on what libvips
    // chooses to report.
    void tiffOutputIsLzw()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("in.png");
        writePicture(src, "PNG");
        const QString out = dir.filePath("out.tiff");
        QCOMPARE(convertPhoto(src, out, options("TIFF")), QString());
        TIFF *tif = TIFFOpen(QFile::encodeName(out).constData(), "r");
        QVERIFY(tif);
        uint16_t compression = 0;
        // TIFFGetField takes untyped arguments and writes a 16-bit value for this tag, so the
        // variable must be exactly that wide. It returns 0 when the tag is absent. The file is
        // closed before the checks, since a failing check leaves the function.
        const int found = TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
        QVERIFY(found);
        QCOMPARE(compression, uint16_t(COMPRESSION_LZW));
    }

    // Each row gives the output a name that does not fit the chosen format. "magic" is what the
    // file must start with and "loader" is the libvips loader that recognises it.
    void formatIgnoresExtension_data()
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
        // "II" marks a little-endian TIFF and the asterisk is the low byte of the number 42 that
        // follows. The zero byte after it is left out of the comparison.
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
        // libvips can take save options from square brackets in a file name, so these have to be
        // treated as part of the name: the file must appear under exactly this name, at its normal
        // settings.
        QTest::newRow("brackets in the name") << "PNG"
                                              << "out[Q=5].jpg"
                                              << "pngload" << QByteArray("\x89PNG");
    }
    void formatIgnoresExtension()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        writePicture(src, "JPEG");
        const QString out = dir.filePath(name);
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        // Looks at the bytes themselves first; the loader check below then shows that libvips also
        // recognises the whole file. Reading it under the expected name proves that the name was
        // used as given.
        QCOMPARE(readFile(out).left(magic.size()), magic);
        const VImage written = readImage(out);
        QTEST(QString::fromUtf8(written.get_string("vips-loader")), "loader");
        QCOMPARE(QSize(written.width(), written.height()), QSize(64, 48));
    }

    // ---- decoding ----------------------------------------------------------------------------

    // RAW is chosen by the name's suffix: from the last dot, lower-cased, and none when that dot
    // starts or ends the name. LibRaw reads the DNG fixture in colour; libvips reads it as the
    // plain one-band mosaic that it is.
    void routingBySuffix_data()
    {
        // "dng" says what is put in the file, a DNG or otherwise a JPEG, and "raw" says whether
        // the name must send it to LibRaw. Keeping the two apart shows that the name decides and
        // not the contents.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dng");
        QTest::addColumn<bool>("raw");
        QTest::newRow("upper case") << "IMG_0001.NEF" << false << true;
        QTest::newRow("lower case") << "img_0001.nef" << false << true;
        QTest::newRow("two dots, mixed case") << "a.b.Nef" << false << true;
        QTest::newRow("DNG as .DNG") << "scan.DNG" << true << true;
        // The dot is both the first and the last one here, so the whole is a name without a
        // suffix, as with hidden files.
        QTest::newRow("leading dot only") << ".nef" << false << false;
        QTest::newRow("trailing dot") << "photo.nef." << false << false;
        QTest::newRow("RAW suffix not last") << "photo.nef.jpg" << false << false;
        QTest::newRow("DNG as .tif") << "scan.tif" << true << false;
        QTest::newRow("DNG as .nefx") << "scan.nefx" << true << false;
        QTest::newRow("DNG, no suffix") << "scan" << true << false;
    }
    // A JPEG under a RAW name has to fail in LibRaw, while the same JPEG under another name
    // converts because libvips goes by the contents.
    void routingBySuffix()
    {
        QFETCH(QString, name);
        QFETCH(bool, dng);
        QFETCH(bool, raw);
        QTemporaryDir dir;
        const QString src = dir.filePath(name);
        if (dng)
            QVERIFY(writeDng(src));
        else
            writePicture(src, "JPEG");
        const QString out = dir.filePath("out.png");
        const QString error = convertPhoto(src, out, options("PNG"));
        if (raw && !dng) {
            QVERIFY2(error.startsWith("RAW decoder:"), qPrintable(error));
        } else if (raw && dng) {
            QCOMPARE(error, QString());
            QCOMPARE(readImage(out).bands(), 3);
        } else if (!dng) {
            QCOMPARE(error, QString());
        } else {
            // Whether libvips can convert the bare mosaic is left open here. What counts is that
            // LibRaw was not asked, and that a success shows the single band which libvips reads.
            QVERIFY2(!error.contains("RAW decoder"), qPrintable(error));
            if (error.isEmpty())
                QCOMPARE(readImage(out).bands(), 1);
        }
    }

    void canonCr2Converts()
    {
        // scripts/install-deps installs rawtran-doc, so a missing CR2 is a broken set-up.
        if (!QFile::exists(CANON_CR2))
            QFAIL("No sample CR2: install rawtran-doc (scripts/install-deps)");
        QTemporaryDir dir;
        const QString out = dir.filePath("canon.jpg");
        QCOMPARE(convertPhoto(CANON_CR2, out, options("JPEG")), QString());
        const VImage img = readImage(out);
        QCOMPARE(QString::fromUtf8(img.get_string("vips-loader")), QString("jpegload"));
        QCOMPARE(img.bands(), 3);
        // Allows 16 pixels either way around 3522 × 2348, so a slightly different crop of the
        // sensor's edges still passes while a half-size picture does not.
        QVERIFY2(qAbs(img.width() - 3522) <= 16 && qAbs(img.height() - 2348) <= 16,
                 qPrintable(QStringLiteral("%1 × %2").arg(img.width()).arg(img.height())));
        // A real picture, not a flat grey or black frame.
        QVERIFY(img.deviate() > 10);
    }

    // iPhone photos go to libvips whatever the case of their suffix. The portrait one is stored
    // on its side with both an irot box and EXIF orientation 6: it must be turned once only.
    void heicConverts_data()
    {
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
        // Turning the stored picture clockwise once moves red from top left to top right and blue
        // from top right to bottom right. A second turn would give grey, grey, blue, red and a 96
        // × 64 picture, so both the size and the corners would show it.
        QTest::newRow("portrait to JPEG")
            << "IMG_0002.HEIC"
            << "JPEG" << true << QStringList{"grey", "red", "grey", "blue"};
        QTest::newRow("portrait to TIFF")
            << "IMG_0002.heic"
            << "TIFF" << true << QStringList{"grey", "red", "grey", "blue"};
    }
    // Also covers the choice of loader by suffix: these names differ in case and in .heic or
    // .heif, and must not be taken for RAW.
    void heicConverts()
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
            QVERIFY(writeTurnedHeic(src, pic));
        else
            writePicture(src, "HEIC", pic);
        // Makes sure that the fixture is really read as HEIF; otherwise the test could pass on
        // some other format under that name.
        QCOMPARE(QString::fromUtf8(readImage(src).get_string("vips-loader")), QString("heifload"));

        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage img = readImage(out);
        // The sides change places for the portrait file. The orientation field below may be
        // missing, but if the output has one it must say 1, or a viewer would turn the picture
        // again.
        QCOMPARE(QSize(img.width(), img.height()), turned ? QSize(64, 96) : QSize(96, 64));
        QCOMPARE(cornerColours(img), corners);
        if (hasField(img, VIPS_META_ORIENTATION))
            QCOMPARE(img.get_int(VIPS_META_ORIENTATION), 1);
    }

    // The DNG shows red, green, blue and grey quadrants, clockwise from the top left as stored;
    // an orientation tag turns them as a viewer would.
    void dngDecodesInColour_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("quadrants"); // top left, top right, bottom left, bottom right
        // The list runs row by row, so as stored blue is at the bottom left and grey at the bottom
        // right. Orientation 0 also selects the square fixture in the test below.
        QTest::newRow("square") << 0 << QSize(64, 64)
                                << QStringList{"red", "green", "blue", "grey"};
        QTest::newRow("wide") << 1 << QSize(96, 64) << QStringList{"red", "green", "blue", "grey"};
        QTest::newRow("wide, turned 180°")
            << 3 << QSize(96, 64) << QStringList{"grey", "blue", "green", "red"};
        // A clockwise turn brings the bottom left to the top left, so blue leads, followed by red
        // from the old top left; grey and green make up the lower row.
        QTest::newRow("wide, turned clockwise")
            << 6 << QSize(64, 96) << QStringList{"blue", "red", "grey", "green"};
        QTest::newRow("wide, turned anticlockwise")
            << 8 << QSize(64, 96) << QStringList{"green", "grey", "red", "blue"};
    }
    // Goes through LibRaw to an RGB picture. The colours show that the sensor pattern is read in
    // the right order: with red and blue exchanged, two quadrants would change places.
    void dngDecodesInColour()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString src = dir.filePath("fixture.dng");
        const bool wide = orientation != 0;
        QVERIFY(writeDng(src, wide ? 96 : 64, 64, orientation));
        const QString out = dir.filePath("out.png");
        QCOMPARE(convertPhoto(src, out, options("PNG")), QString());
        const VImage img = readImage(out);
        QCOMPARE(QSize(img.width(), img.height()), size);
        // The squares are 12 pixels wide and centred in their quadrants. For 96 × 64 their left
        // edges are at 18 and 66 and their top edges at 10 and 42.
        const int w = img.width();
        const int h = img.height();
        // Well inside each quadrant, away from the demosaicking's seams.
        QTEST(QStringList({colourAt(img, w / 4 - 6, h / 4 - 6, 12, 12),
                           colourAt(img, 3 * w / 4 - 6, h / 4 - 6, 12, 12),
                           colourAt(img, w / 4 - 6, 3 * h / 4 - 6, 12, 12),
                           colourAt(img, 3 * w / 4 - 6, 3 * h / 4 - 6, 12, 12)}),
              "quadrants");
    }

    // Crosses seven kinds of transparent input with the output formats. "bands" is what the
    // fixture writer is asked for; with CMYK it comes out one higher in the file.
    void alphaIsFlattenedOnWhite_data()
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
        const Input inputs[] = {
            {"RGBA", 4, false, false, false, false},
            {"grey + alpha", 2, false, false, false, false},
            {"RGBA 16-bit", 4, true, false, false, false},
            {"grey + alpha 16-bit", 2, true, false, false, false},
            {"palette with transparency", 4, false, true, false, false},
            {"CMYK + alpha", 4, false, false, true, false},
            {"float linear RGBA", 4, false, false, false, true},
        };
        // The tag joins the input's name with the format's, as in "RGBA to JPEG", so a failing
        // combination can be run alone.
        for (const Input &input : inputs) {
            for (const QString &format : photoFormatNames())
                QTest::addRow("%s to %s", input.name, qPrintable(format))
                    << format << input.bands << input.sixteen << input.palette << input.cmyk
                    << input.linear;
        }
    }
    void alphaIsFlattenedOnWhite()
    {
        QFETCH(QString, format);
        Picture pic;
        QFETCH(int, bands);
        pic.bands = bands;
        QFETCH(bool, sixteen);
        pic.sixteenBit = sixteen;
        QFETCH(bool, palette);
        pic.palette = palette;
        QFETCH(bool, cmyk);
        pic.cmyk = cmyk;
        QFETCH(bool, linear);
        pic.linear = linear;
        QTemporaryDir dir;
        // PNG has neither CMYK nor float; TIFF has both.
        const bool tiff = cmyk || linear;
        // The fixture's format follows from the pixels that it has to hold.
        const QString src = dir.filePath(tiff ? "in.tif" : "in.png");
        writePicture(src, tiff ? "TIFF" : "PNG", pic);
        const VImage fixture = readImage(src);
        // Four bands asked for with CMYK become five in the file: four inks and alpha. Checking
        // the fixture first keeps a writer that dropped the alpha from making the test pass for
        // nothing.
        QCOMPARE(fixture.bands(), bands + (cmyk ? 1 : 0));
        // libvips sets this field when it reads a palette PNG, although it delivers the pixels
        // already expanded to full colours.
        QCOMPARE(hasField(fixture, "palette-bit-depth"), palette);

        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage img = readImage(out);
        // JPEG and TIFF keep CMYK as it is, in four bands; the others turn it into RGB.
        const bool keepsCmyk = cmyk && (format == "JPEG" || format == "TIFF");
        // Grey with alpha also comes out in three bands here, unlike grey without alpha, which
        // picturesWithoutAlphaKeepTheirBands expects to stay at one.
        QCOMPARE(img.bands(), keepsCmyk ? 4 : 3);
        QCOMPARE(img.interpretation() == VIPS_INTERPRETATION_CMYK, keepsCmyk);
        QCOMPARE(QSize(img.width(), img.height()), QSize(64, 48));
        // The transparent left half; the opaque right half keeps its grey.
        QCOMPARE(colourAt(img, 4, 20, 24, 24), QString("white"));
        // The halves meet at column 32. The areas cover columns 4 to 27 and 36 to 59, so pixels
        // that compression mixed across the border are not counted.
        QCOMPARE(colourAt(img, 36, 20, 24, 24), QString("grey"));
    }

    // Only alpha goes: grey stays one band and CMYK stays CMYK where the format holds it; float
    // linear light becomes ordinary sRGB.
    void picturesWithoutAlphaKeepTheirBands_data()
    {
        // "bands" is expected twice, in the picture as loadImage delivers it and in the output
        // file.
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
    void picturesWithoutAlphaKeepTheirBands()
    {
        QFETCH(QString, source);
        QFETCH(int, bands);
        QFETCH(QString, format);
        Picture pic;
        // The fixture writer counts colour bands and takes CMYK as a flag, so the four-band row
        // asks for 3 and gets its fourth from the flag.
        pic.bands = qMin(bands, 3);
        pic.palette = source == "palette PNG";
        pic.cmyk = source == "CMYK JPEG";
        pic.linear = source == "float TIFF";
        QTemporaryDir dir;
        const QString src = dir.filePath("in");
        // The format is the last word of the source's name: "palette PNG" gives "PNG" and "float
        // TIFF" gives "TIFF". The file has no suffix, so it is recognised by its contents.
        writePicture(src, source.section(u' ', -1), pic);
        QCOMPARE(loadImage(src).bands(), bands);
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage img = readImage(out);
        QCOMPARE(img.bands(), bands);
        // The grey fixture has white where the coloured one has red, so the expected corner
        // depends on the number of bands.
        QCOMPARE(colourAt(img, 2, 2, 8, 6), QString(bands == 1 ? "white" : "red"));
        QCOMPARE(colourAt(img, 20, 30, 24, 12), QString("grey"));
    }

    // The fixture is 96 × 64 with red at its stored top left and blue at its stored top right;
    // the corners say where a viewer that honours the orientation would show them.
    void orientationIsApplied_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("corners"); // top left, top right, bottom left, bottom right
        // Indexed by orientation - 1. 1 is as stored, 2 mirrored, 3 turned by 180°, 4 flipped top
        // to bottom, 5 and 7 mirrored and on their side, 6 turned clockwise and 8 anticlockwise.
        // The two grey corners cannot be told apart, but red and blue together identify each of
        // the eight cases.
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
            for (const QString &format : photoFormatNames())
                QTest::addRow("%d to %s", orientation, qPrintable(format))
                    << orientation << format << expected[orientation - 1];
        }
    }
    void orientationIsApplied()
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
        writePicture(src, "JPEG", pic);
        // Confirms that the tag reached the file; without it the row for orientation 1 would look
        // just like the others' starting point.
        QCOMPARE(readImage(src).get_int(VIPS_META_ORIENTATION), orientation);

        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage img = readImage(out);
        // Orientations 5 to 8 exchange width and height.
        const QSize upright = orientation >= 5 ? QSize(64, 96) : QSize(96, 64);
        QCOMPARE(QSize(img.width(), img.height()), upright);
        QCOMPARE(cornerColours(img), corners);
        // Turned once is enough: a viewer must not turn it again.
        if (hasField(img, VIPS_META_ORIENTATION))
            QCOMPARE(img.get_int(VIPS_META_ORIENTATION), 1);
        // The orientation can stand in two places, libvips' own field and the EXIF text, and both
        // must agree. The text is the value followed by a description, so the space after the 1
        // makes sure that the value is 1 and not a longer number.
        if (hasField(img, "exif-ifd0-Orientation"))
            QVERIFY2(QByteArray(img.get_string("exif-ifd0-Orientation")).startsWith("1 "),
                     img.get_string("exif-ifd0-Orientation"));
    }

    void widthBoundIsUprightWidth_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("max_w");
        QTest::addColumn<QSize>("out");
        QTest::newRow("upright, narrowed") << 1 << 48 << QSize(48, 32);
        QTest::newRow("turned, narrowed") << 6 << 48 << QSize(48, 72);
        // The picture is stored 96 wide but stands 64 wide once turned, which is below the bound
        // of 80, so it keeps its size. Measuring before the turn would shrink it.
        QTest::newRow("turned, already narrow") << 6 << 80 << QSize(64, 96);
        QTest::newRow("turned other way, narrowed") << 8 << 32 << QSize(32, 48);
    }
    // The shown width is what the bound applies to, so the turn has to count before the size is
    // worked out.
    void widthBoundIsUprightWidth()
    {
        QFETCH(int, orientation);
        QFETCH(int, max_w);
        QTemporaryDir dir;
        Picture pic;
        pic.width = 96;
        pic.height = 64;
        pic.orientation = orientation;
        const QString src = dir.filePath("in.jpg");
        writePicture(src, "JPEG", pic);
        PhotoOptions opts = options("PNG");
        opts.resize = ResizeMode::Width;
        opts.maxW = max_w;
        const QString out = dir.filePath("out.png");
        QCOMPARE(convertPhoto(src, out, opts), QString());
        const VImage img = readImage(out);
        QTEST(QSize(img.width(), img.height()), "out");
    }

    // ---- metadata ----------------------------------------------------------------------------

    void stripRemovesPersonalMetadata_data()
    {
        QTest::addColumn<QString>("format");
        for (const QString &format : photoFormatNames())
            QTest::newRow(qPrintable(format)) << format;
    }
    // Runs with stripExif alone and looks for personal data in the parsed fields and then in the
    // raw bytes of the file.
    void stripRemovesPersonalMetadata()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        writePicture(src, "JPEG", taggedPicture());
        const VImage fixture = readImage(src);
        // These checks of the source give the later ones their meaning: a field that was missing
        // from the start would also be missing from the output.
        QVERIFY(hasField(fixture, "exif-ifd0-Make"));
        QVERIFY(hasField(fixture, "exif-ifd0-Model"));
        QVERIFY(hasField(fixture, "exif-ifd3-GPSLatitude"));
        QVERIFY(hasField(fixture, "exif-ifd3-GPSLongitude"));
        QVERIFY(hasField(fixture, VIPS_META_XMP_NAME));
        QVERIFY(hasField(fixture, VIPS_META_IPTC_NAME));
        QVERIFY(hasField(fixture, VIPS_META_ICC_NAME));

        PhotoOptions opts = options(format);
        opts.stripExif = true;
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, opts), QString());
        const VImage img = readImage(out);
        // Comparing with an empty list, rather than asking for emptiness, makes a failure print
        // the GPS fields that were left.
        QCOMPARE(gpsFields(img), QStringList());
        QVERIFY(!hasField(img, "exif-ifd0-Make"));
        QVERIFY(!hasField(img, "exif-ifd0-Model"));
        QVERIFY(!hasField(img, VIPS_META_XMP_NAME));
        QVERIFY(!hasField(img, VIPS_META_IPTC_NAME));
        // Whatever the format keeps them in, the texts are nowhere in the file.
        const QByteArray bytes = readFile(out);
        QVERIFY(!bytes.contains("KettleCam"));
        QVERIFY(!bytes.contains("Jo Example"));
        // The colour profile stays; every one of these savers writes it (BMP as a V5 header).
        QVERIFY(hasField(img, VIPS_META_ICC_NAME));
    }

    // What each saver can carry, and does when nothing is stripped. libvips 8.14 writes no
    // EXIF into TIFF, and no IPTC into PNG, WebP or BMP; BMP keeps only the colour profile.
    void metadataKeptWithoutStrip_data()
    {
        // The three flags say what has to come through in that format. The xmp and iptc columns
        // are checked in both directions, so a format that begins to carry one of them shows up as
        // a failure here.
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
    void metadataKeptWithoutStrip()
    {
        QFETCH(QString, format);
        QFETCH(bool, exif);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        writePicture(src, "JPEG", taggedPicture());
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage img = readImage(out);
        if (exif) {
            // "KettleCam" has 9 characters; the cut drops the description that libvips puts after
            // the value.
            QCOMPARE(QByteArray(img.get_string("exif-ifd0-Make")).left(9), QByteArray("KettleCam"));
            QVERIFY(gpsFields(img).contains("exif-ifd3-GPSLatitude"));
            QVERIFY(gpsFields(img).contains("exif-ifd3-GPSLongitudeRef"));
        }
        QTEST(hasField(img, VIPS_META_XMP_NAME), "xmp");
        QTEST(hasField(img, VIPS_META_IPTC_NAME), "iptc");
        // The colour profile is expected from all five formats, BMP included.
        QVERIFY(hasField(img, VIPS_META_ICC_NAME));
    }

    // A photo with a date, a camera, a position (in EXIF and XMP) and 300 dpi, through each
    // choice of the boxes into each format. JPEG, PNG and WebP carry EXIF; libvips 8.14 writes
    // none into TIFF, which keeps XMP; BMP keeps neither, and its saver writes no resolution.
    void metadataFollowsTheChoice_data()
    {
        // Fifteen rows, five formats by three choices. The choice travels as an int and is cast
        // back to Keep in the test.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("choice");
        for (const QString &format : photoFormatNames()) {
            for (Keep what : {Keep::All, Keep::AllButLocation, Keep::Nothing})
                QTest::addRow("%s, %s", qPrintable(format), keepName(what)) << format << int(what);
        }
    }
    // For each choice, checks the parsed fields, the EXIF bytes, the XMP packet and at last the
    // whole file, since a position that is gone from one of them may remain in another.
    void metadataFollowsTheChoice()
    {
        QFETCH(QString, format);
        QFETCH(int, choice);
        const Keep what = Keep(choice);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        Picture pic = taggedPicture();
        pic.dpi = 300;
        writePicture(src, "JPEG", pic);
        const VImage fixture = readImage(src);
        // Proves that the source holds the date, the position in both blocks and the resolution
        // before anything is said about the output.
        QCOMPARE(exifText(fixture, "exif-ifd2-DateTimeOriginal"), QByteArray("2021:06:05 10:11:12"));
        QVERIFY(exifHasGpsDirectory(fixture));
        QVERIFY(blobOf(fixture, VIPS_META_XMP_NAME).contains("exif:GPSLongitude"));
        QCOMPARE(qRound(dpiOf(fixture)), 300);

        PhotoOptions opts = options(format);
        keep(&opts, what);
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, opts), QString());
        const VImage img = readImage(out);

        // With everything kept both flags are true, without the location just the first, and when
        // stripping neither. The checks below compare against them, so one body serves the three
        // choices in both directions.
        const bool personal = what != Keep::Nothing;
        const bool located = what == Keep::All;
        if (format == "JPEG" || format == "PNG" || format == "WebP") {
            const QByteArray date = personal ? QByteArray("2021:06:05 10:11:12") : QByteArray();
            QCOMPARE(exifText(img, "exif-ifd2-DateTimeOriginal"), date);
            QCOMPARE(exifText(img, "exif-ifd0-DateTime"), date);
            QCOMPARE(exifText(img, "exif-ifd0-Make").left(9),
                     personal ? QByteArray("KettleCam") : QByteArray());
            QCOMPARE(exifText(img, "exif-ifd0-Model").left(4),
                     personal ? QByteArray("KC-1") : QByteArray());
            // The parsed fields and the directory pointer are checked separately: a block could
            // still point to a GPS directory of which libvips lists no fields.
            QCOMPARE(!gpsFields(img).isEmpty(), located);
            QCOMPARE(exifHasGpsDirectory(img), located);
        }
        if (format != "BMP") {
            // Empty where the packet was stripped, so both searches give false as the table of
            // choices demands. With the location removed the creator's name must still be there,
            // which shows that the packet was edited and not dropped.
            const QByteArray xmp = blobOf(img, VIPS_META_XMP_NAME);
            QCOMPARE(xmp.contains("Jo Example"), personal);
            QCOMPARE(xmp.contains("GPS"), located);
        }
        // Wherever the format could have kept it, the position is nowhere in the file.
        if (!located) {
            // These are the latitude and longitude as the XMP packet spells them, in degrees and
            // decimal minutes.
            const QByteArray bytes = readFile(out);
            QVERIFY(!bytes.contains("51,30.2N"));
            QVERIFY(!bytes.contains("0,7.65W"));
        }
        // The resolution is not personal data, so it has to survive all three choices, stripping
        // included.
        QCOMPARE(qRound(dpiOf(img)), format == "BMP" ? 0 : 300);
    }

    // The source's resolution, scaled or not; 72 dpi where the source gives none, as viewers
    // and editors assume, never libvips' 1 pixel per mm (25.4 dpi).
    void resolutionKept_data()
    {
        // Here the format is that of the source. The output is JPEG throughout, since it can carry
        // the resolution in two places.
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("dpi"); // 0: libvips' default
        QTest::addColumn<int>("expected");
        QTest::newRow("JPEG 300 dpi") << "JPEG" << 300.0 << 300;
        QTest::newRow("PNG 96 dpi") << "PNG" << 96.0 << 96;
        QTest::newRow("TIFF 150 dpi") << "TIFF" << 150.0 << 150;
        QTest::newRow("WebP 300 dpi, in EXIF only") << "WebP" << 300.0 << 300;
        QTest::newRow("JPEG with none") << "JPEG" << 0.0 << 72;
        QTest::newRow("TIFF with none") << "TIFF" << 0.0 << 72;
        QTest::newRow("WebP with none") << "WebP" << 0.0 << 72;
        QTest::newRow("BMP with none") << "BMP" << 0.0 << 72;
    }
    void resolutionKept()
    {
        QFETCH(QString, format);
        QFETCH(double, dpi);
        QTemporaryDir dir;
        const QString src = dir.filePath("in" + outputExtension(outFormat(format)));
        Picture pic;
        pic.width = 400;
        pic.height = 300;
        pic.dpi = dpi;
        writePicture(src, format, pic);
        // Once unscaled and once at 30 per cent, where 400 × 300 becomes 120 × 90. The stated
        // resolution must be the same in both files: it is carried over, not scaled along with the
        // pixels.
        for (int pct : {100, 30}) {
            PhotoOptions opts = options("JPEG");
            opts.resize = ResizeMode::Pct;
            opts.pct = pct;
            const QString out = dir.filePath(QStringLiteral("out%1.jpg").arg(pct));
            QCOMPARE(convertPhoto(src, out, opts), QString());
            const VImage img = readImage(out);
            QTEST(qRound(dpiOf(img)), "expected");
            // The EXIF block says the same as the JFIF header.
            QTEST(qRound(exifDpi(img)), "expected");
        }
    }

    // A camera RAW has no EXIF block to keep: the date and camera that LibRaw reads go into a
    // new one (a position never does), and it comes out at 300 dpi.
    void rawDateAndCamera_data()
    {
        // "source" is either a path to use as it is or the word "dng", for which the test writes
        // its own fixture. "make" and "model" are the beginnings of the expected texts.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("make");
        QTest::addColumn<QByteArray>("model");
        QTest::newRow("CR2 to JPEG")
            << CANON_CR2 << "JPEG" << int(Keep::All) << QByteArray("2009:07:21 13:03:20")
            << QByteArray("Canon") << QByteArray("EOS 30D");
        // The date comes from the fixture's own constant, so the table follows if the fixture
        // changes.
        const QByteArray dngDate(DNG_DATE);
        for (const char *format : {"JPEG", "PNG", "WebP"}) {
            for (Keep what : {Keep::All, Keep::AllButLocation, Keep::Nothing}) {
                const bool personal = what != Keep::Nothing;
                QTest::addRow("DNG to %s, %s", format, keepName(what))
                    << "dng" << QString(format) << int(what) << (personal ? dngDate : QByteArray())
                    << (personal ? QByteArray("Kettlereel") : QByteArray())
                    << (personal ? QByteArray("Fixture") : QByteArray());
            }
        }
    }
    // Both date fields are expected to hold the same time, the one in the main directory and the
    // original date in the EXIF directory.
    void rawDateAndCamera()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(int, choice);
        QFETCH(QByteArray, make);
        QFETCH(QByteArray, model);
        QTemporaryDir dir;
        QString src = source;
        if (source == "dng") {
            src = dir.filePath("in.dng");
            QVERIFY(writeDng(src));
        }
        // A DNG was written just above, so this message can concern the sample CR2 alone.
        QVERIFY2(QFile::exists(src), "No sample CR2: install rawtran-doc (scripts/install-deps)");
        PhotoOptions opts = options(format);
        // Scaled to a quarter, so the new EXIF block and the 300 dpi also have to come through a
        // resized conversion.
        opts.resize = ResizeMode::Pct;
        opts.pct = 25;
        keep(&opts, Keep(choice));
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, opts), QString());
        const VImage img = readImage(out);
        QTEST(exifText(img, "exif-ifd2-DateTimeOriginal"), "date");
        QTEST(exifText(img, "exif-ifd0-DateTime"), "date");
        QCOMPARE(exifText(img, "exif-ifd0-Make").left(make.size()), make);
        QCOMPARE(exifText(img, "exif-ifd0-Model").left(model.size()), model);
        // LibRaw's data goes into a block built from nothing, so neither the fields nor a pointer
        // to a GPS directory may appear, whatever the choice.
        QCOMPARE(gpsFields(img), QStringList());
        QVERIFY(!exifHasGpsDirectory(img));
        QCOMPARE(qRound(dpiOf(img)), 300);
    }

    // The GPS properties go from an XMP packet, whichever way they are written, and all else
    // stays as it was written, prefixes included.
    void xmpWithoutLocation_data()
    {
        // "kept" lists texts that must appear in the result letter for letter, and "gone" those
        // that must not. An empty "kept" means that the whole result must be empty.
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::addColumn<QByteArrayList>("gone");
        // The opening of a usual packet. The three bytes in the begin attribute are a UTF-8
        // byte-order mark and must come through unchanged.
        const QByteArray begin
            = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf="
              "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
        const QByteArray end = "</rdf:RDF></x:xmpmeta>\n   \n<?xpacket end=\"w\"?>";
        // Puts positions in an attribute, in plain elements and inside a structure. The
        // structure's city has to stay while the altitude next to it goes, so removing the whole
        // structure would fail. The escaped ampersand shows that text is written back in valid
        // form.
        QTest::newRow("attributes, elements and structures")
            << begin
                   + "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                     "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
                     "exif:GPSLatitude=\"51,30.2N\" exif:DateTimeOriginal=\"2021-06-05T10:11:12\">"
                     "<exif:GPSLongitude>0,7.65W</exif:GPSLongitude>"
                     "<exif:GPSVersionID>2.3.0.0</exif:GPSVersionID>"
                     "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Tea &amp; cake</rdf:li>"
                     "</rdf:Alt></dc:title>"
                     "<Iptc4xmpExt:LocationCreated rdf:parseType=\"Resource\">"
                     "<Iptc4xmpExt:City>Bath</Iptc4xmpExt:City>"
                     "<exif:GPSAltitude>40/1</exif:GPSAltitude>"
                     "</Iptc4xmpExt:LocationCreated></rdf:Description>"
                   + end
            << QByteArrayList{"<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>",
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
                              "exif:DateTimeOriginal=\"2021-06-05T10:11:12\"",
                              "<rdf:li xml:lang=\"x-default\">Tea &amp; cake</rdf:li>",
                              "<Iptc4xmpExt:City>Bath</Iptc4xmpExt:City>",
                              "<?xpacket end=\"w\"?>"}
            << QByteArrayList{"GPS", "51,30.2N", "0,7.65W", "40/1"};
        // The names are spelled "Gps" and belong to a namespace other than EXIF's, so neither the
        // exact spelling nor the prefix may be what the search relies on. The other attribute of
        // the same element stays.
        QTest::newRow("a drone maker's own")
            << begin
                   + "<rdf:Description xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\" "
                     "drone-dji:GpsLatitude=\"51.5034\" drone-dji:GpsLongitude=\"-0.1276\" "
                     "drone-dji:FlightYawDegree=\"+12.5\"/>"
                   + end
            << QByteArrayList{"drone-dji:FlightYawDegree=\"+12.5\""}
            << QByteArrayList{"Gps", "51.5034", "-0.1276"};
        // Zero bytes are not allowed in XML, so padding after the packet would stop a parser. The
        // packet has to be treated as readable all the same: the exposure time must remain.
        QTest::newRow("padded with zero bytes")
            << begin
                   + "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                     "exif:GPSLatitude=\"51,30.2N\" exif:ExposureTime=\"1/60\"/>"
                   + end + QByteArray(8, '\0')
            << QByteArrayList{"exif:ExposureTime=\"1/60\""} << QByteArrayList{"GPS", "51,30.2N"};
        // Unreadable: whole when it names no position, else not at all.
        QTest::newRow("unreadable, no position")
            << QByteArray("<x:xmpmeta><dc:creator>Jo</x:xmpmeta>")
            << QByteArrayList{"<x:xmpmeta><dc:creator>Jo</x:xmpmeta>"} << QByteArrayList{};
        // The element is not closed properly, so the position cannot be cut out reliably and the
        // packet as a whole has to go.
        QTest::newRow("unreadable, a position")
            << QByteArray("<x:xmpmeta><exif:GPSLatitude>51,30.2N</x:xmpmeta>") << QByteArrayList{}
            << QByteArrayList{};
    }
    void xmpWithoutLocation()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArrayList, kept);
        QFETCH(QByteArrayList, gone);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        const QByteArray result = ::xmpWithoutLocation(packet);
        QCOMPARE(result.isEmpty(), kept.isEmpty());
        for (const QByteArray &text : kept)
            QVERIFY2(result.contains(text), result.constData());
        for (const QByteArray &text : gone)
            QVERIFY2(!result.contains(text), result.constData());
        // Where nothing had to go, the packet is handed back as it was, and in that row it is not
        // well-formed XML, so it cannot be put to a parser.
        if (gone.isEmpty())
            return;
        // Still XML that an XMP reader takes.
        QXmlStreamReader reader(result);
        // atEnd() also becomes true on an error, so the loop ends for bad XML too and the check
        // after it tells the two apart.
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }

    void xmpWithoutAPositionIsLeftAsItIs()
    {
        // Single quotes and the double space are there on purpose: a parser and writer would put
        // them in another form, so equality shows that the packet was not rewritten.
        const QByteArray packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>  <rdf:RDF xmlns:rdf="
                                  "'http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>";
        QCOMPARE(::xmpWithoutLocation(packet), packet);
    }

    // ---- failures ----------------------------------------------------------------------------

    void failures_data()
    {
        // An empty message accepts any text, since contains("") is true. The test still demands
        // that there is some text.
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
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString src = dir.filePath("in.jpg");
        PhotoOptions opts = options("JPEG");
        // Writes a good JPEG at whatever path src holds at that moment, since src is captured by
        // reference, and returns its bytes for the case to damage.
        const auto jpeg = [&] {
            writePicture(src, "JPEG");
            return readFile(src);
        };
        // Nothing is written, so the path leads nowhere.
        if (kind == "missing") {
        } else if (kind == "empty") {
            writeFile(src);
        } else if (kind == "text") {
            writeFile(src, "This is not a picture.\n");
        } else if (kind == "half") {
            const QByteArray bytes = jpeg();
            writeFile(src, bytes.left(bytes.size() / 2));
        } else if (kind == "png header only") {
            // The header reads, so the output is begun before the pixels run out.
            src = dir.filePath("in.png");
            writePicture(src, "PNG");
            writeFile(src, readFile(src).left(100));
        } else if (kind == "huge header") {
            // 64250 × 64250 is about 4128 megapixels, far above 500, yet each side still fits the
            // 16-bit fields of a JPEG. It is the program's own limit that has to refuse the file.
            const QByteArray bytes = withJpegSize(jpeg(), 64250, 64250);
            QVERIFY(!bytes.isEmpty());
            writeFile(src, bytes);
        } else if (kind == "huge resize") {
            jpeg();
            opts.resize = ResizeMode::Pct;
            // A factor of 1000 turns the 64 × 48 fixture into 64000 × 48000, or 3072 megapixels.
            // The source is harmless, so the limit has to be applied to the output size as well.
            opts.pct = 100000;
        } else if (kind == "text raw") {
            src = dir.filePath("in.nef");
            writeFile(src, "This is not a picture.\n");
        } else if (kind == "text heic") {
            src = dir.filePath("in.heic");
            writeFile(src, "This is not a picture.\n");
        } else if (kind == "half heic") {
            src = dir.filePath("IMG_0001.HEIC");
            writePicture(src, "HEIC");
            const QByteArray bytes = readFile(src);
            // Overwrites the good file with its first half under the same name, so the contents
            // still begin like a HEIC.
            writeFile(src, bytes.left(bytes.size() / 2));
        } else if (kind == "missing raw") {
            // Changes the path alone. The .nef suffix sends the missing file to LibRaw, so the
            // error has to come from there.
            src = dir.filePath("in.nef");
        } else if (kind == "cut raw") {
            QFile cr2(CANON_CR2);
            if (!cr2.open(QIODevice::ReadOnly))
                QFAIL("No sample CR2: install rawtran-doc (scripts/install-deps)");
            src = dir.filePath("in.nef");
            // The first mebibyte holds the real header of a CR2, so LibRaw opens the file and runs
            // out of data later. The .nef name does not matter to it, since LibRaw recognises
            // cameras by the contents.
            writeFile(src, cr2.read(1 << 20));
        }
        const QString out = dir.filePath("out.jpg");
        const QString error = convertPhoto(src, out, opts);
        // An error of mere spaces or line breaks would tell the user nothing, hence trimmed().
        QVERIFY(!error.trimmed().isEmpty());
        QVERIFY2(error.contains(message), qPrintable(error));
        // A failed conversion must leave no output, not even a part of one. The rows whose header
        // reads well are the ones that can get as far as starting the file.
        QVERIFY2(!QFile::exists(out), qPrintable(error));
    }

    // libvips gathers its messages in one buffer for the whole process; a job's error line
    // must not carry an earlier job's.
    void errorTextIsTheJobsOwn()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.jpg");
        writeFile(first, "not a picture");
        // Leaves a message that names first.jpg, the text that must not turn up again below.
        QVERIFY(!convertPhoto(first, dir.filePath("first-out.jpg"), options("JPEG")).isEmpty());
        const QString good = dir.filePath("good.png");
        writePicture(good, "PNG");
        // A success in between, which returns no error text and so gives an old message a chance
        // to lie unnoticed until the next failure.
        QCOMPARE(convertPhoto(good, dir.filePath("good-out.jpg"), options("JPEG")), QString());

        // Its header reads; the pixels are missing.
        const QString second = dir.filePath("second.png");
        // A hundred bytes hold the PNG signature and the image header, 33 bytes together, so
        // opening works and the failure comes while pixels are read.
        writeFile(second, readFile(good).left(100));
        const QString error = convertPhoto(second, dir.filePath("second-out.jpg"), options("JPEG"));
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains("first.jpg"), qPrintable(error));
    }

    void buildWithoutRawDecoder()
    {
        // Created before the switch below, so it saves the libraries as they were.
        LibrariesGuard guard;
        PhotoLibraries libraries;
        // Imitates a build that has libvips but not LibRaw.
        libraries.raw = false;
        libraries.image = true;
        setPhotoLibraries(libraries);
        QTemporaryDir dir;
        const QString raw = dir.filePath("scan.dng");
        QVERIFY(writeDng(raw));
        const QString error = convertPhoto(raw, dir.filePath("raw.jpg"), options("JPEG"));
        // The text has to name both the missing library and what it is for, so the user can tell
        // why a RAW file fails where a JPEG works.
        QVERIFY2(error.contains("LibRaw") && error.contains("RAW decoder"), qPrintable(error));
        QVERIFY(!QFile::exists(dir.filePath("raw.jpg")));

        const QString jpeg = dir.filePath("in.jpg");
        writePicture(jpeg, "JPEG");
        // Leaving out the RAW decoder must not touch the other formats.
        QCOMPARE(convertPhoto(jpeg, dir.filePath("out.jpg"), options("JPEG")), QString());
    }

    // A conversion told to stop in the middle of its save ends there, as failed, and leaves
    // nothing behind.
    void stopEndsAConversionUnderWay()
    {
        // The source has 8000 × 8000 pixels, 192 MB once decoded, so that the save takes long
        // enough to be caught half way. Being black, it is a small file on disk.
        QTemporaryDir dir;
        const QString source = dir.filePath("big.jpg");
        VImage::black(8000, 8000, VImage::option()->set("bands", 3))
            .jpegsave(QFile::encodeName(source).constData());
        const QString out = dir.filePath("big.png");
        // Set on this thread and read by the conversion on the other, hence atomic. "error" needs
        // no such care, as it is read only after wait() has returned.
        std::atomic<bool> stop = false;
        QString error;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { error = convertPhoto(source, out, options("PNG"), &stop); }));
        thread->start();
        // Output bytes on disk mean that the save has begun. The second condition ends the waiting
        // if the conversion is already over, and the check of the error text then reports it.
        QTRY_VERIFY(QFileInfo(out).size() > 0 || thread->isFinished());
        stop = true;
        QVERIFY(thread->wait());
        QVERIFY2(!error.isEmpty(), "the conversion went on to its end");
        // The unfinished PNG existed a moment ago, so this shows that stopping removes it.
        QVERIFY(!QFile::exists(out));
    }

    // ---- jobs --------------------------------------------------------------------------------

    void jobReportsInOrder_data()
    {
        // "events" is the exact sequence of signals: the error line has to come before the end is
        // announced, and a success logs nothing.
        QTest::addColumn<bool>("good");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("success") << true << QStringList{"done true"};
        QTest::newRow("failure") << false << QStringList{"log", "done false"};
    }
    void jobReportsInOrder()
    {
        QFETCH(bool, good);
        QFETCH(QStringList, events);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        if (good)
            writePicture(src, "JPEG");
        else
            writeFile(src, "not a picture");
        const QString out = dir.filePath("out.jpg");

        // Declared before the job, so it is destroyed after it.
        QThreadPool pool;
        QStringList seen;
        QStringList lines;
        bool onThread = true;
        PhotoJob job(src, out, options("JPEG"), &pool);
        connect(&job, &Job::logLine, this, [&](const QString &line) {
            // thread() is the thread of the test object, the one that the window's slots would run
            // on.
            onThread = onThread && QThread::currentThread() == thread();
            seen << "log";
            lines << line;
        });
        connect(&job, &Job::finished, this, [&](bool ok) {
            onThread = onThread && QThread::currentThread() == thread();
            seen << (ok ? "done true" : "done false");
        });
        job.start();
        // Nothing is reported from inside start().
        QVERIFY(seen.isEmpty());
        // Runs the event loop while it waits, which is what lets signals from the pool's thread
        // arrive here.
        QTRY_VERIFY(seen.contains("done true") || seen.contains("done false"));
        // Lets the worker finish and then delivers whatever is still queued, so that a surplus
        // signal would be seen in the comparison below.
        QVERIFY(pool.waitForDone(10000));
        QCoreApplication::processEvents();
        QCOMPARE(seen, events);
        QVERIFY(onThread);
        QCOMPARE(QFile::exists(out), good);
        if (!good) {
            // Repeats the failing conversion directly to learn the expected text. The output name
            // differs from the job's, so the comparison also requires that the message does not
            // mention it.
            const QString error = convertPhoto(src, dir.filePath("again.jpg"), options("JPEG"));
            QCOMPARE(lines, QStringList{QStringLiteral("  ❌  Error: %1\n").arg(error)});
        }
    }

    // Photos decoding side by side share one memory budget: a claim waits while the others
    // hold it, and goes on once they give it back.
    void memoryClaimsWaitForRoom()
    {
        auto first = std::make_unique<MemoryClaim>();
        // Takes the whole budget, so that even the single mebibyte asked for by the second thread
        // has to wait.
        first->take(photoMemoryBudget());
        std::atomic<bool> taken = false;
        std::unique_ptr<QThread> second(QThread::create([&taken] {
            MemoryClaim claim;
            claim.take(1024 * 1024);
            taken = true;
        }));
        second->start();
        // Gives the second thread 200 ms to get past its claim if nothing held it back.
        QTest::qWait(200);
        QVERIFY(!taken);
        // The destructor gives the memory back, and the waiting thread must be woken by that
        // alone.
        first.reset();
        QTRY_VERIFY(taken);
        QVERIFY(second->wait(5000));
    }

    void abandonedJobLeavesNothing_data()
    {
        QTest::addColumn<bool>("good");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    // The job is destroyed right after start(), while its work may be waiting, running or done. In
    // each case no signal may arrive and no file may stay.
    void abandonedJobLeavesNothing()
    {
        QFETCH(bool, good);
        QTemporaryDir dir;
        const QString src = dir.filePath("in.jpg");
        if (good)
            writePicture(src, "JPEG");
        else
            writeFile(src, "not a picture");
        const QString out = dir.filePath("out.jpg");
        int calls = 0;
        // Lives outside the inner block, so the work can go on after the job object is gone.
        QThreadPool pool;
        {
            // As the runner does when its tab closes: the job goes while the photo converts.
            PhotoJob job(src, out, options("JPEG"), &pool);
            connect(&job, &Job::logLine, this, [&] { ++calls; });
            connect(&job, &Job::finished, this, [&] { ++calls; });
            job.start();
        }
        // Waits for the worker first and then delivers queued events, so a late signal would be
        // counted before the check.
        QVERIFY(pool.waitForDone(10000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QVERIFY(!QFile::exists(out));
        // The job did run: the same conversion writes a file when someone takes it.
        if (good)
            QCOMPARE(convertPhoto(src, out, options("JPEG")), QString());
    }

    // ---- damaged files -----------------------------------------------------------------------

    // Cuts and bit flips of small good files of each kind: each one converts or fails with a
    // message, and none takes the process down.
    void damagedFilesFailCleanly_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"JPEG", "PNG", "TIFF", "WebP", "BMP", "HEIC", "DNG"})
            QTest::newRow(format) << format;
    }
    void damagedFilesFailCleanly()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // DNG and HEIC are read, never written.
        const std::optional<PhotoFormat> written = photoFormatNamed(format);
        // The suffix has to fit, since RAW files are recognised by it: the DNG becomes "good.dng"
        // and goes to LibRaw. For formats that cannot be written, it is made from the name in
        // lower case.
        const QString suffix = written ? outputExtension(*written) : u'.' + format.toLower();
        const QString good = dir.filePath("good" + suffix);
        if (format == "DNG")
            QVERIFY(writeDng(good));
        else
            writePicture(good, format);
        const QByteArray bytes = readFile(good);
        // The undamaged file must convert, or the failures below would say nothing about the
        // damage.
        QCOMPARE(convertPhoto(good, dir.filePath("good-out.jpg"), options("JPEG")), QString());

        // Pairs a description with the damaged bytes. The description holds the cut length or the
        // flipped bits, so a failing file can be made again from the good one.
        QList<std::pair<QString, QByteArray>> damaged;
        for (qsizetype length : {0, 1, 2, 10, 100})
            damaged.append({QStringLiteral("cut at %1").arg(length), bytes.left(length)});
        // Thirty-nine cuts spread evenly from 1/40 to 39/40 of the file. For 4000 bytes they fall
        // at 100, 200 and so on up to 3900.
        for (int i = 1; i < 40; ++i) {
            const qsizetype length = bytes.size() * i / 40;
            damaged.append({QStringLiteral("cut at %1").arg(length), bytes.left(length)});
        }
        // Flips in the first and last 512 bytes hit headers and directories (TIFF keeps its
        // directory at the end), the rest anywhere.
        QRandomGenerator random(20240611);
        const qsizetype size = bytes.size();
        // i % 3 decides both the place and the number of flips: one in the first 512 bytes, two in
        // the last 512, or three anywhere. The seed is fixed, so each run makes the same sixty
        // files.
        for (int i = 0; i < 60; ++i) {
            QByteArray copy = bytes;
            QStringList where;
            for (int flip = 0; flip <= i % 3; ++flip) {
                // Keeps the positions inside files shorter than 512 bytes.
                const qsizetype span = qMin<qsizetype>(512, size);
                const qsizetype at = i % 3 == 0   ? random.bounded(span)
                                     : i % 3 == 1 ? size - 1 - random.bounded(span)
                                                  : random.bounded(size);
                const int bit = random.bounded(8);
                // Exclusive or turns the chosen bit over whichever value it had; setting it could
                // leave the byte as it was.
                copy[at] = char(copy[at] ^ (1 << bit));
                where << QStringLiteral("%1:%2").arg(at).arg(bit);
            }
            damaged.append({QStringLiteral("flip %1").arg(where.join(u' ')), copy});
        }

        for (int i = 0; i < damaged.size(); ++i) {
            const auto &[what, contents] = damaged.at(i);
            const QString src = dir.filePath(QStringLiteral("damaged%1%2").arg(i).arg(suffix));
            writeFile(src, contents);
            const QString out = dir.filePath(QStringLiteral("out%1.jpg").arg(i));
            const QString error = convertPhoto(src, out, options("JPEG"));
            const QByteArray context = (what + ": " + error).toUtf8();
            // Damage may well go unnoticed by a decoder, so success is allowed if the output
            // starts like a JPEG. A failure has to come with a readable message and without a
            // file.
            if (error.isEmpty()) {
                QVERIFY2(readFile(out).startsWith("\xFF\xD8"), context.constData());
            } else {
                QVERIFY2(!error.trimmed().isEmpty(), context.constData());
                QVERIFY2(!QFile::exists(out), context.constData());
            }
            // Removes both files at once, so the directory does not fill up over the hundred or so
            // rounds.
            QFile::remove(src);
            QFile::remove(out);
        }
    }

    // ---- hostile files -----------------------------------------------------------------------

    // libjpeg pads a picture whose data runs out with grey and only warns; such a JPEG must
    // fail, the same way every time, however little of it is missing.
    void jpegCutShortFails_data()
    {
        // Cuts of one byte up to half the file, a progressive one, and headers that declare more
        // picture than the data holds.
        QTest::addColumn<QString>("name"); // in the hostile corpus
        for (const char *name : {"cut-1.jpg",
                                 "cut-2.jpg",
                                 "cut-3.jpg",
                                 "cut-16.jpg",
                                 "cut-half.jpg",
                                 "cut-after-64.jpg",
                                 "cut-progressive.jpg",
                                 "header-lie-65000x7000.jpg",
                                 "header-lie-whole-65000x7000.jpg"})
            QTest::newRow(name) << name;
    }
    // Converts the same file ten times and compares the complete message each time, so an outcome
    // that depends on timing shows as a difference.
    void jpegCutShortFails()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QList<HostilePhoto> corpus = hostilePhotos(QDir(dir.path()));
        const auto found = std::find_if(corpus.begin(), corpus.end(), [&](const HostilePhoto &p) {
            return p.name == name;
        });
        // A name that the corpus no longer has fails here instead of dereferencing end().
        QVERIFY(found != corpus.end());
        const QString src = dir.filePath(name);
        writeFile(src, found->bytes);
        // libvips' own check of the end of the data depends on its threads' timing.
        for (int run = 0; run < 10; ++run) {
            const QString out = dir.filePath(QStringLiteral("out%1.jpg").arg(run));
            const QString error = convertPhoto(src, out, options("JPEG"));
            QCOMPARE(error, QString("The JPEG file is cut short: its picture data ends early."));
            QVERIFY(!QFile::exists(out));
        }
    }

    // Camera and phone JPEGs with flaws that lose nothing still convert: bytes between two
    // segments (libjpeg warns "extraneous bytes before marker"), a video after the end-of-image
    // marker (motion photos), restart markers, a progressive file.
    void jpegWithHarmlessFlawsConverts_data()
    {
        // The opposite of jpegCutShortFails: the picture data is whole in these files, so the
        // check for missing data must not reject them.
        QTest::addColumn<QString>("flaw");
        QTest::newRow("extraneous bytes before SOF") << "extraneous SOF";
        QTest::newRow("extraneous bytes before SOS") << "extraneous SOS";
        QTest::newRow("motion photo trailer") << "trailer";
        QTest::newRow("trailer holding another JPEG") << "second jpeg";
        QTest::newRow("restart markers") << "restarts";
        QTest::newRow("progressive") << "progressive";
    }
    void jpegWithHarmlessFlawsConverts()
    {
        QFETCH(QString, flaw);
        QTemporaryDir dir;
        Picture pic;
        pic.width = 96;
        pic.height = 64;
        const QString src = dir.filePath("in.jpg");
        const QByteArray name = QFile::encodeName(src);
        // The libvips call takes over this option list and frees it, so it is filled first and
        // passed once.
        auto args = VImage::option()->set("Q", 90);
        if (flaw == "restarts")
            args->set("restart_interval", 1);
        if (flaw == "progressive")
            args->set("interlace", true);
        makePicture(pic).jpegsave(name.constData(), args);
        QByteArray bytes = readFile(src);
        // 0xC0 is the start-of-frame marker and 0xDA the start-of-scan marker. The trailer begins
        // like an MP4 file and goes on with 0xFF bytes, which could pass for markers. Its literal
        // is split after \x18 because the "f" of "ftyp" would be read as another hex digit, and
        // its length is given because of the zero bytes.
        if (flaw == "extraneous SOF")
            bytes = jpegWithBytesBefore(bytes, 0xC0, "\x12\x34\x56");
        else if (flaw == "extraneous SOS")
            bytes = jpegWithBytesBefore(bytes, 0xDA, QByteArray(7, '\x01'));
        else if (flaw == "trailer")
            bytes += QByteArray("\0\0\0\x18"
                                "ftypmp42\0\0\0\0",
                                16)
                     + QByteArray(5000, '\xFF');
        else if (flaw == "second jpeg")
            bytes += bytes.left(bytes.size() / 2);
        QVERIFY(!bytes.isEmpty());
        writeFile(src, bytes);
        const QString out = dir.filePath("out.png");
        QCOMPARE(convertPhoto(src, out, options("PNG")), QString());
        const VImage img = readImage(out);
        QCOMPARE(QSize(img.width(), img.height()), QSize(96, 64));
        // Beyond mere success, the corners show that the picture was decoded to its end and that
        // the half JPEG after it was not taken instead.
        QCOMPARE(cornerColours(img), QStringList({"red", "blue", "grey", "grey"}));
    }

    // Only the loaders of the formats that the program takes run: a GIF, SVG, PDF or text file
    // under a photo's name is refused with the format it holds, before it is decoded. (Small
    // sizes: each of these converted, and the corpus test has the bombs.)
    void otherFormatsRefused_data()
    {
        // "holds" is the name of the format that the message must give; an empty one means that
        // just the refusal itself is checked.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("holds");
        QTest::newRow("GIF as .jpg") << "in.jpg" << gifDeclaring(200, 200) << "GIF";
        QTest::newRow("SVG as .jpg") << "in.jpg" << svgDeclaring(200, 200) << "SVG";
        QTest::newRow("SVG as .png") << "in.png" << svgDeclaring(200, 200) << "SVG";
        QTest::newRow("PDF as .png") << "in.png" << pdfDeclaring(100) << "PDF";
        QTest::newRow("matrix as .tif") << "in.tif" << QByteArray("2 2\n1 2\n3 4\n") << "MATRIX";
        QTest::newRow("PPM as .jpg") << "in.jpg" << QByteArray("P5\n2 2\n255\nabcd") << "PPM";
        // No format name is demanded for this row.
        QTest::newRow("XBM as .bmp")
            << "in.bmp"
            << QByteArray("#define k_width 8\n#define k_height 2\nstatic char k_bits[]={0,1};\n")
            << "";
    }
    // The suffix suggests an accepted photo, so the refusal has to rest on the contents. No output
    // may be left behind.
    void otherFormatsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, holds);
        QTemporaryDir dir;
        const QString src = dir.filePath(name);
        writeFile(src, bytes);
        const QString out = dir.filePath("out.jpg");
        const QString error = convertPhoto(src, out, options("JPEG"));
        QVERIFY2(error.contains("not a photo in a format this program takes"), qPrintable(error));
        if (!holds.isEmpty())
            QVERIFY2(error.contains(QStringLiteral("holds %1 data").arg(holds)), qPrintable(error));
        QVERIFY(!QFile::exists(out));
    }

    // A decoder that holds the whole picture is not started on a photo that would take more
    // than the limit; the streamed ones (baseline JPEG, plain PNG, TIFF) go ahead.
    void decodesAboveTheLimitRefused_data()
    {
        // The formats refused are those whose decoder needs the whole picture at once. JPEG and
        // PNG stand on both sides, because a progressive or interlaced file cannot be decoded row
        // by row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("baseline JPEG") << "JPEG" << false;
        QTest::newRow("progressive JPEG") << "progressive JPEG" << true;
        QTest::newRow("PNG") << "PNG" << false;
        QTest::newRow("interlaced PNG") << "interlaced PNG" << true;
        QTest::newRow("TIFF") << "TIFF" << false;
        QTest::newRow("WebP") << "WebP" << true;
        QTest::newRow("HEIC") << "HEIC" << true;
        QTest::newRow("BMP") << "BMP" << true;
        QTest::newRow("DNG") << "DNG" << true;
    }
    void decodesAboveTheLimitRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        // 6 megapixels, 18 MB as 8-bit RGB, above a limit of 16 MiB.
        Picture pic;
        pic.width = 3000;
        pic.height = 2000;
        // The last word names the format: "interlaced PNG" gives "PNG", and the file becomes
        // "in.png".
        const QString format = kind.section(u' ', -1);
        const QString src = dir.filePath("in." + format.toLower());
        const QByteArray name = QFile::encodeName(src);
        if (kind == "progressive JPEG")
            makePicture(pic).jpegsave(name.constData(), VImage::option()->set("interlace", true));
        else if (kind == "interlaced PNG")
            makePicture(pic).pngsave(name.constData(), VImage::option()->set("interlace", true));
        else if (kind == "DNG")
            QVERIFY(writeDng(src, pic.width, pic.height));
        else
            writePicture(src, format, pic);

        // Set after the fixture is written, so that it bears on the conversion alone: 16 MiB are
        // 16777216 bytes, less than the 18000000 of the decoded picture.
        DecodeLimitGuard limit(16 * 1024 * 1024);
        const QString out = dir.filePath("out.jpg");
        const QString error = convertPhoto(src, out, options("JPEG"));
        if (refused) {
            // Checks the beginning and the end of the sentence and leaves the amount between them
            // open, since it differs from decoder to decoder.
            QVERIFY2(error.startsWith("Decoding this photo (3000 × 2000 pixels) would take about "),
                     qPrintable(error));
            QVERIFY2(error.endsWith("MiB of memory, above the limit of 16 MiB for one photo on "
                                    "this computer."),
                     qPrintable(error));
            QVERIFY(!QFile::exists(out));
        } else {
            QCOMPARE(error, QString());
        }
    }

    // With the machine's own limit: a DNG whose sensor is said to be 60000 × 8000 is refused
    // before LibRaw unpacks anything.
    void hugeRawRefusedAtTheMachinesLimit()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath("small.dng");
        QVERIFY(writeDng(small));
        const QString src = dir.filePath("huge.dng");
        // Only the declared size changes, so the file stays small. 60000 × 8000 is 480 megapixels,
        // under the limit of 500, so it is the memory limit that has to refuse it.
        writeFile(src, tiffClaiming(readFile(small), 60000, 8000));
        const QString out = dir.filePath("out.jpg");
        const QString error = convertPhoto(src, out, options("JPEG"));
        // The limit depends on the computer, so the expected text is built from the current value
        // instead of a fixed number.
        const QString limit = QStringLiteral("above the limit of %1 MiB for one photo")
                                  .arg(photoDecodeLimit() / (1024 * 1024));
        QVERIFY2(error.contains(limit), qPrintable(error));
        QVERIFY(!QFile::exists(out));
    }

    // libpng refuses a profile whose PCS illuminant is not D50 and writes the picture without
    // it, which then shows as sRGB: the wrong colours. Such a picture is converted to sRGB,
    // with sRGB's profile; a saver that keeps the profile gets it as it was.
    void wideGamutColoursKept_data()
    {
        // "toSrgb" is true for the PNG rows, where the pixels are converted, and false where
        // pixels and profile have to pass through together.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("toSrgb");
        QTest::newRow("Display P3 to PNG") << "P3-sRGB-color-bars.png"
                                           << "PNG" << true;
        QTest::newRow("Rec. 2020 with alpha to PNG") << "R2020-sRGB-color-bars.png"
                                                     << "PNG" << true;
        QTest::newRow("Display P3 to JPEG") << "P3-sRGB-color-bars.png"
                                            << "JPEG" << false;
        QTest::newRow("Rec. 2020 to TIFF") << "R2020-sRGB-color-ring.png"
                                           << "TIFF" << false;
        QTest::newRow("Display P3 to WebP") << "P3-sRGB-red.png"
                                            << "WebP" << false;
    }
    void wideGamutColoursKept()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(bool, toSrgb);
        const QString src = WIDE_GAMUT + source;
        if (!QFile::exists(src))
            QFAIL("No wide-gamut pictures: install libjxl-testdata (scripts/install-deps)");
        QTemporaryDir dir;
        const QString out = dir.filePath("out" + outputExtension(outFormat(format)));
        QCOMPARE(convertPhoto(src, out, options(format)), QString());
        const VImage original = readImage(src);
        const VImage written = readImage(out);
        QVERIFY2(hasField(written, VIPS_META_ICC_NAME), "the output has no colour profile");
        // The profile must match byte for byte. Without it the numbers in the file would be read
        // as sRGB and show other colours.
        if (!toSrgb) {
            QCOMPARE(iccOf(written), iccOf(original));
            return;
        }
        // The same picture colour-managed into sRGB by libvips, on white.
        VImage expected = original.icc_transform("srgb", VImage::option()->set("embedded", true));
        // Flattened after the transform, so that the white behind the transparent parts is the
        // white of sRGB.
        if (expected.has_alpha())
            expected = expected.flatten(
                VImage::option()->set("background", std::vector<double>{255, 255, 255}));
        QCOMPARE(iccOf(written), iccOf(expected));
        QCOMPARE(written.bands(), 3);
        // The largest difference of a single value in the whole picture, and not an average, so a
        // small patch of wrong colour cannot hide. Two levels out of 255 are left for rounding.
        const double worst
            = (written.cast(VIPS_FORMAT_FLOAT) - expected.cast(VIPS_FORMAT_FLOAT)).abs().max();
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("differs by %1").arg(worst)));
    }

private:
    // A picture with everything that the metadata tests look for: camera tags, an XMP packet, IPTC
    // data and a colour profile. It stands outside the slots section, so Qt Test does not run it
    // as a test.
    static Picture taggedPicture()
    {
        Picture pic;
        pic.cameraTags = true;
        pic.xmp = true;
        pic.iptc = true;
        pic.icc = true;
        return pic;
    }
};

// Starts a QCoreApplication without a display. The job tests need its event loop to receive their
// signals. The include below brings in moc's output, which is needed here because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPhotoConvert)
#include "tst_photo_convert.moc"
