#pragma once

#include "photo_types.h"

#include <QSize>
#include <QString>

namespace vips {
class VImage;
}

// Writing the output: the saver for its format, the metadata it keeps, and a colour profile
// that the saver can't keep turned into sRGB.

SaveOptions saveOptionsFor(const PhotoOptions &opts);

// libjpeg's optimised Huffman tables are worked out from every DCT coefficient of the picture,
// held at once (2 bytes each). Above this the JPEG is written without them (a few per cent
// larger) and streams: a 484-megapixel picture would otherwise hold 1.5 GB in the encoder.
constexpr qint64 JPEG_OPTIMIZE_MAX_BYTES = 512 * 1024 * 1024;
// What the saver for `opts` holds while it writes a picture of `size`, for the memory claim.
qint64 saverHolds(const PhotoOptions &opts, QSize size);
// Writes the image to `out` in options.format, whatever out's extension, and reads the file
// back: one that is empty, unreadable or of another size is an error, never a photo done.
// Throws.
void saveImage(const vips::VImage &img, const QString &out, const SaveOptions &options);
