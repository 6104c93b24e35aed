#pragma once

#include "photo_types.h"

#include <QString>

namespace vips {
class VImage;
}

// Writing the output: the saver for its format, the metadata it keeps, and a colour profile
// that the saver can't keep turned into sRGB.

SaveOptions saveOptionsFor(const PhotoOptions &opts);
// Writes the image to `out` in options.format, whatever out's extension. Throws.
void saveImage(const vips::VImage &img, const QString &out, const SaveOptions &options);
