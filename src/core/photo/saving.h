#pragma once

#include "photo_types.h"

#include <QString>

namespace vips {
class VImage;
}

// Writing the output: the saver for its format, the metadata it keeps, and a colour profile
// that the saver can't keep turned into sRGB.

SaveOptions saveOptionsFor(const PhotoOptions &opts);
// Writes the image to `out` in options.format, whatever out's extension, and reads the file
// back: one that is empty, unreadable or of another size is an error, never a photo done.
// Throws.
void saveImage(const vips::VImage &img, const QString &out, const SaveOptions &options);
