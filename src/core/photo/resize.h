#pragma once

#include "photo_types.h"

#include <QSize>

namespace vips {
class VImage;
}

// The size a photo is scaled to, and the scaling (Lanczos3).

// The size `applyResize` gives a w × h image: `Width` bounds the width and `LongSide` the longer
// side, and neither enlarges (the other side follows, truncated); `Pct` scales both sides,
// truncated and at least 1.
QSize resizeSize(int w, int h, const PhotoOptions &opts);
// The size a picture of upright size `size` is scaled to; refused when it can't be made.
// Throws PhotoError.
QSize targetSize(QSize size, const PhotoOptions &opts);

// The picture at exactly `size`, scaled with Lanczos3 (the same image when it is that size).
vips::VImage resizeTo(const vips::VImage &img, QSize size);
// The image scaled by opts (the same image when nothing changes). Throws.
vips::VImage applyResize(const vips::VImage &img, const PhotoOptions &opts);
