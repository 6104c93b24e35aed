// Sizes and Lanczos3 scaling.

// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include <vips/vips8>

#include "resize.h"

#include <climits>
#include <cmath>

using vips::VImage;

QSize resizeSize(int w, int h, const PhotoOptions &opts)
{
    switch (opts.resize) {
    case ResizeMode::None:
        break;
    case ResizeMode::Width:
        // The product is taken in 64 bits, since a tall photo's height times maxW can pass
        // INT_MAX. 6000 × 4000 at maxW 1920 gives 1920 × 1280; 10000 × 3 truncates to a height of
        // 0, which targetSize refuses.
        if (w > opts.maxW)
            return {opts.maxW, int(qint64(h) * opts.maxW / w)};
        break;
    case ResizeMode::LongSide:
        // A square photo takes this branch, so the next one needs only h > w.
        if (w >= h && w > opts.longSide)
            return {opts.longSide, int(qint64(h) * opts.longSide / w)};
        if (h > w && h > opts.longSide)
            return {int(qint64(w) * opts.longSide / h), opts.longSide};
        break;
    case ResizeMode::Pct: {
        const double factor = opts.pct / 100.0;
        const auto side = [factor](int n) {
            const double scaled = std::trunc(n * factor);
            // Clamped while still a double, because converting one beyond int's range is
            // undefined.
            return scaled < 1 ? 1 : scaled > INT_MAX ? INT_MAX : int(scaled);
        };
        return {side(w), side(h)};
    }
    }
    return {w, h};
}

QSize targetSize(QSize size, const PhotoOptions &opts)
{
    const QSize target = resizeSize(size.width(), size.height(), opts);
    if (target.width() < 1 || target.height() < 1)
        throw PhotoError(QStringLiteral("The photo can't be resized to %1 × %2 pixels.")
                             .arg(target.width())
                             .arg(target.height()));
    // A photo that keeps its size is exempt; 20000 × 15000 at 200 % would be 1200 megapixels and
    // is refused.
    if (target != size && qint64(target.width()) * target.height() > MAX_PIXELS)
        throw PhotoError(QStringLiteral("Resized to %1 × %2 the photo would be above %3 "
                                        "megapixels.")
                             .arg(target.width())
                             .arg(target.height())
                             .arg(MAX_PIXELS / 1'000'000));
    return target;
}

VImage resizeTo(const VImage &img, QSize size)
{
    if (size == QSize(img.width(), img.height()))
        return img;
    // Each side gets its own scale, because truncation shifts the ratio: 1000 × 667 to 500 × 333
    // needs 0.5 across but about 0.4993 down.
    return img.resize(double(size.width()) / img.width(),
                      VImage::option()
                          ->set("vscale", double(size.height()) / img.height())
                          ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

VImage applyResize(const VImage &img, const PhotoOptions &opts)
{
    if (opts.resize == ResizeMode::None)
        return img;
    // The sides are measured as stored, so for `Width` to bound the width seen, the picture must
    // already be upright.
    return resizeTo(img, targetSize(QSize(img.width(), img.height()), opts));
}
