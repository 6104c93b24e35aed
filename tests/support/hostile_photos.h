#pragma once

// Hostile photo files, made in memory in a moment: JPEGs cut short at several points or lying
// about their size, other formats (GIF, SVG, PDF, text) under photo names, empty files,
// headers of PNG, TIFF, WebP and BMP declaring huge pictures, and garbage. A few real photos
// with harmless flaws are among them, which must still convert. The photo tests and the
// benchmark both use them. Include this before any Qt header (it includes photo_fixtures.h).

#include "photo_fixtures.h"

#include <QDir>
#include <QList>
#include <QRandomGenerator>

#include <cstring>

// The offset of the first scan's entropy-coded data (just after its SOS segment); -1 if none.
inline qsizetype jpegScanStart(const QByteArray &jpeg)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            return -1;
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (marker == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    return -1;
}

// `bytes` put in before the JPEG's first marker of type `marker`.
inline QByteArray jpegWithBytesBefore(QByteArray jpeg, uchar marker, const QByteArray &bytes)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at + 1]) == marker)
            return jpeg.insert(at, bytes);
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    return {};
}

// A JPEG's SOF0 or SOF2 size fields rewritten, the rest left as it was.
inline QByteArray jpegClaiming(QByteArray jpeg, quint16 width, quint16 height)
{
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    return {};
}

inline quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline void putBigEndian(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// A PNG's IHDR size rewritten, with its checksum.
inline QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height)
{
    // Signature (8), IHDR's length and type (8), then width and height.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    putBigEndian(png, 29, crc32Of(png.mid(12, 17)));
    return png;
}

// A little-endian TIFF's first directory with its ImageWidth and ImageLength rewritten (as SHORT
// or LONG, as they were written); empty when the file is not one.
inline QByteArray tiffClaiming(QByteArray tiff, quint32 width, quint32 height)
{
    if (!tiff.startsWith("II*"))
        return {};
    const auto u16 = [&tiff](qsizetype at) {
        return quint32(uchar(tiff[at])) | quint32(uchar(tiff[at + 1])) << 8;
    };
    const qsizetype ifd = u16(4) | u16(6) << 16;
    const int count = int(u16(ifd));
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        const quint32 tag = u16(entry);
        if (tag != 256 && tag != 257)
            continue;
        const quint32 value = tag == 256 ? width : height;
        const bool isShort = u16(entry + 2) == 3;
        if (isShort && value > 0xFFFF) {
            tiff[entry + 2] = 4; // LONG
            tiff[entry + 3] = 0;
        }
        for (int b = 0; b < 4; ++b)
            tiff[entry + 8 + b] = char(value >> (8 * b));
    }
    return tiff;
}

// A lossy WebP (a plain VP8 chunk) whose frame header claims width × height (at most 16383).
inline QByteArray webpClaiming(QByteArray webp, quint16 width, quint16 height)
{
    // RIFF header (12), chunk header (8), frame tag (3), start code (3), then the sizes.
    if (webp.mid(12, 4) != "VP8 " || webp.mid(23, 3) != QByteArray("\x9d\x01\x2a", 3))
        return {};
    webp[26] = char(width & 0xFF);
    webp[27] = char((width >> 8) & 0x3F);
    webp[28] = char(height & 0xFF);
    webp[29] = char((height >> 8) & 0x3F);
    return webp;
}

// A GIF of 35 bytes whose one frame is width × height of a single colour.
inline QByteArray gifDeclaring(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    const auto size = [&gif, width, height] {
        gif += char(width & 0xFF);
        gif += char(width >> 8);
        gif += char(height & 0xFF);
        gif += char(height >> 8);
    };
    size();
    gif += QByteArray("\x80\x00\x00\x00\x00\x00\xff\xff\xff,\0\0\0\0", 14);
    size();
    gif += QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

inline QByteArray svgDeclaring(int width, int height)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>\n")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// A one-page PDF whose page is `points` square (72 to the inch).
inline QByteArray pdfDeclaring(int points)
{
    return QStringLiteral("%PDF-1.4\n"
                          "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                          "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                          "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 %1 %1]>>endobj\n"
                          "trailer<</Root 1 0 R>>\n%%EOF\n")
        .arg(points)
        .toUtf8();
}

// A BMP header (BITMAPINFOHEADER, 24 bits) that declares width × height and holds no pixels.
inline QByteArray bmpDeclaring(qint32 width, qint32 height)
{
    QByteArray bmp(54, '\0');
    const auto le32 = [&bmp](int at, quint32 value) {
        for (int b = 0; b < 4; ++b)
            bmp[at + b] = char(value >> (8 * b));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    le32(2, 54);
    le32(10, 54);
    le32(14, 40);
    le32(18, quint32(width));
    le32(22, quint32(height));
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

struct HostilePhoto
{
    QString name;
    QByteArray bytes;
    bool fine = false; // a real photo whose flaws are harmless: it must convert
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The corpus; `work` is a folder for the few real pictures that it starts from.
inline QList<HostilePhoto> hostilePhotos(const QDir &work)
{
    using vips::VImage;
    Picture pic;
    pic.width = 320;
    pic.height = 240;
    const QString jpegPath = work.filePath(QStringLiteral("source.jpg"));
    photoLike(pic.width, pic.height)
        .jpegsave(QFile::encodeName(jpegPath).constData(), VImage::option()->set("Q", 90));
    const QByteArray jpeg = fileBytes(jpegPath);
    const QString progressivePath = work.filePath(QStringLiteral("progressive.jpg"));
    photoLike(pic.width, pic.height)
        .jpegsave(QFile::encodeName(progressivePath).constData(),
                  VImage::option()->set("Q", 90)->set("interlace", true));
    const QByteArray progressive = fileBytes(progressivePath);
    // Grey and with optimised tables, so that the header is small.
    const QString greyPath = work.filePath(QStringLiteral("grey.jpg"));
    photoLike(64, 64)[0].jpegsave(QFile::encodeName(greyPath).constData(),
                                  VImage::option()->set("optimize_coding", true)->set("strip", true));
    const QByteArray grey = fileBytes(greyPath);

    const auto written = [&work](const QString &format, const QString &name, Picture p) {
        const QString path = work.filePath(name);
        writePicture(path, format, p);
        return fileBytes(path);
    };
    Picture small;
    const QByteArray png = written(QStringLiteral("PNG"), QStringLiteral("s.png"), small);
    const QString interlacedPath = work.filePath(QStringLiteral("i.png"));
    makePicture(small).pngsave(QFile::encodeName(interlacedPath).constData(),
                               VImage::option()->set("interlace", true));
    const QByteArray interlaced = fileBytes(interlacedPath);
    const QByteArray tiff = written(QStringLiteral("TIFF"), QStringLiteral("s.tif"), small);
    const QByteArray webp = written(QStringLiteral("WebP"), QStringLiteral("s.webp"), small);
    const QByteArray heic = written(QStringLiteral("HEIC"), QStringLiteral("s.heic"), small);
    const QString dngPath = work.filePath(QStringLiteral("s.dng"));
    writeDng(dngPath);
    const QByteArray dng = fileBytes(dngPath);

    QRandomGenerator random(20240612);
    const auto garbage = [&random](int size, const QByteArray &start = {}) {
        QByteArray bytes = start;
        while (bytes.size() < size)
            bytes += char(random.bounded(256));
        return bytes;
    };
    const qsizetype scan = jpegScanStart(jpeg);
    const qsizetype greyScan = jpegScanStart(grey);
    const QByteArray trailer = QByteArray("\0\0\0\x18"
                                          "ftypmp42",
                                          12)
                               + garbage(4096);

    QList<HostilePhoto> corpus = {
        // JPEGs cut short.
        {"cut-1.jpg", jpeg.chopped(1)},
        {"cut-2.jpg", jpeg.chopped(2)},
        {"cut-3.jpg", jpeg.chopped(3)},
        {"cut-16.jpg", jpeg.chopped(16)},
        {"cut-half.jpg", jpeg.left(jpeg.size() / 2)},
        {"cut-after-64.jpg", jpeg.left(scan + 64)},
        {"header-only.jpg", jpeg.left(scan)},
        {"cut-progressive.jpg", progressive.left(progressive.size() * 2 / 3)},
        {"header-lie-65000x7000.jpg", jpegClaiming(grey, 65000, 7000).left(greyScan + 64)},
        {"header-lie-whole-65000x7000.jpg", jpegClaiming(grey, 65000, 7000)},
        {"soi-then-garbage.jpg", garbage(4096, "\xFF\xD8\xFF")},
        // Other formats under photo names.
        {"gif-20000.jpg", gifDeclaring(20000, 20000)},
        {"gif-20000.png", gifDeclaring(20000, 20000)},
        {"svg-20000.jpg", svgDeclaring(20000, 20000)},
        {"svg-20000.png", svgDeclaring(20000, 20000)},
        {"pdf-14400.jpg", pdfDeclaring(14400)},
        {"text.jpg", "This is not a picture.\n"},
        {"csv.jpg", "1,2,3\n4,5,6\n"},
        {"matrix.png", "20000 20000\n1 2\n3 4\n"},
        {"ppm-20000.jpg", "P6\n20000 20000\n255\n" + garbage(64)},
        {"xbm-20000.bmp",
         "#define k_width 20000\n#define k_height 20000\nstatic char k_bits[]={0};\n"},
        {"html.jpg", "<!DOCTYPE html><html><body>hello</body></html>\n"},
        // Empty files.
        {"empty.jpg", {}},
        {"empty.png", {}},
        {"empty.tif", {}},
        {"empty.webp", {}},
        {"empty.heic", {}},
        {"empty.bmp", {}},
        {"empty.dng", {}},
        // Huge declared sizes.
        {"png-20000.png", pngClaiming(png, 20000, 20000)},
        {"png-interlaced-20000.png", pngClaiming(interlaced, 20000, 20000)},
        {"png-2147483647.png", pngClaiming(png, 0x7FFFFFFF, 1)},
        {"tiff-20000.tif", tiffClaiming(tiff, 20000, 20000)},
        {"tiff-100000.tif", tiffClaiming(tiff, 100000, 100000)},
        {"webp-16383.webp", webpClaiming(webp, 16383, 16383)},
        {"bmp-20000.bmp", bmpDeclaring(20000, 20000)},
        {"bmp-16000.bmp", bmpDeclaring(16000, -16000)},
        {"dng-60000.dng", tiffClaiming(dng, 60000, 8000)},
        // Cut short or garbage in the other formats.
        {"png-cut.png", png.left(png.size() / 2)},
        {"webp-cut.webp", webp.left(webp.size() / 2)},
        {"heic-cut.heic", heic.left(heic.size() / 2)},
        {"heic-ftyp-garbage.heic",
         garbage(2048,
                 QByteArray("\0\0\0\x18"
                            "ftypheic",
                            12))},
        {"garbage.jpg", garbage(4096)},
        {"garbage-png-signature.png", garbage(4096, "\x89PNG\r\n\x1a\n")},
        {"garbage.cr2", garbage(4096, "II*\0")},
        {"text.nef", "This is not a picture.\n"},
        // Real photos with harmless flaws.
        {"extraneous-bytes.jpg", jpegWithBytesBefore(jpeg, 0xC0, "\x12\x34\x56"), true},
        {"motion-photo-trailer.jpg", jpeg + trailer, true},
        {"progressive.jpg", progressive, true},
    };
    return corpus;
}
