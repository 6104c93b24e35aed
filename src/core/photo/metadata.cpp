// Resolution, and the personal metadata taken out.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "metadata.h"

#include <QList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

using vips::VImage;

namespace {

// libvips keeps resolution in pixels per millimetre.
constexpr double MM_PER_INCH = 25.4;
// What viewers and editors take for a photo that gives no resolution. libvips would write its
// own default, one pixel per millimetre: 25.4 dpi.
constexpr double UNKNOWN_DPI = 72;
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

// A property that says where: exif:GPSLatitude and its kin, or a maker's own (DJI's
// drone-dji:GpsLatitude).
bool isLocation(QStringView name)
{
    return name.startsWith(u"gps", Qt::CaseInsensitive);
}

} // namespace

VImage withDpi(const VImage &img, double dpi)
{
    return withResolution(img, dpi / MM_PER_INCH, dpi / MM_PER_INCH, "in");
}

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
