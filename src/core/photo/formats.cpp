// The table of output formats.
#include "formats.h"

// Keeps one fixed row of facts per output format and answers questions about a format from it. The
// extension and quality lookups go through the row found by enum value, while the lookup by name
// scans the rows. The recipe builds on those lookups to turn a photo's options into comparable
// text. The table is built on the first call and lives until the program ends, so references to
// its rows stay valid.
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

// The enum value is the row's index, and the row's own format field is not compared with it. A row
// added or moved out of step would give another format's extension and quality flag.
const PhotoFormatInfo &photoFormatInfo(PhotoFormat format)
{
    // The table lists the formats in the enum's order.
    return photoFormats().at(int(format));
}

std::optional<PhotoFormat> photoFormatNamed(const QString &name)
{
    for (const PhotoFormatInfo &info : photoFormats()) {
        // The match is exact, case included: "JPEG" is found, "jpeg" is not.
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

QString photoRecipe(const PhotoOptions &opts)
{
    // WebP at quality 80 with a maximum width of 1200 and no metadata option gives "format=.webp",
    // "quality=80" and "max_width=1200", one per line.
    QStringList lines = {QStringLiteral("format=") + outputExtension(opts.outFmt)};
    if (qualityApplies(opts.outFmt))
        lines << QStringLiteral("quality=%1").arg(opts.quality);
    switch (opts.resize) {
    case ResizeMode::None:
        break;
    case ResizeMode::Width:
        lines << QStringLiteral("max_width=%1").arg(opts.maxW);
        break;
    case ResizeMode::Pct:
        lines << QStringLiteral("percent=%1").arg(opts.pct);
        break;
    case ResizeMode::LongSide:
        lines << QStringLiteral("long_side=%1").arg(opts.longSide);
        break;
    }
    if (opts.stripExif)
        lines << QStringLiteral("metadata=stripped");
    else if (opts.removeLocation)
        lines << QStringLiteral("metadata=no_location");
    return lines.join(u'\n');
}
