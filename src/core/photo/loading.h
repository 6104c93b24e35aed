#pragma once

#include "photo_types.h"

#include <QString>

namespace vips {
class VImage;
}
class MemoryClaim;

// Loading a photo at the size it is needed: camera RAW through LibRaw, everything else through
// libvips' loaders of the program's formats (JPEG and WebP shrink on load), checked before a
// decode starts, flattened onto white and turned upright.

// The photo decoded, scaled as opts say and upright, with a resolution always. Throws.
vips::VImage loadScaled(const QString &path, const PhotoOptions &opts, MemoryClaim *claim);

// Decodes the whole photo, upright as its orientation tag says and without alpha or palette,
// with a resolution always (the photo's own, else 72 dpi; 300 dpi for camera RAW) and, for
// camera RAW, the date and camera in EXIF fields. Throws. (A conversion decodes only at the
// size it needs.)
vips::VImage loadImage(const QString &path);
