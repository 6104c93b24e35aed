#pragma once

#include "photo_types.h"

#include <QString>

namespace vips {
class VImage;
}
class MemoryClaim;

// Camera RAW through LibRaw: decoded at half size, with no demosaicing, where the photo shrinks
// to half or less; whole otherwise. The picture comes upright, at 300 dpi, with the date it was
// taken and the camera's make and model as EXIF fields; its GPS position is never passed on.

// The camera RAW scaled as opts say. The claim is told what the decode will take once the
// header has said how big the sensor is. Throws.
vips::VImage loadRaw(const QString &path, const PhotoOptions &opts, MemoryClaim *claim);
