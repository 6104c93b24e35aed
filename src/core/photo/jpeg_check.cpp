// The walk through a JPEG's markers before it is decoded.
#include "jpeg_check.h"

#include "photo_types.h"

#include <QFile>

#include <cstring>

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
