#pragma once

#include <QByteArray>

namespace vips {
class VImage;
}

// What a photo says besides its pixels, as the outputs carry it: the resolution (always one),
// and the personal metadata taken out whole or only its location.

// The picture at `dpi` both ways, said in inches, as most programs show it.
vips::VImage withDpi(const vips::VImage &img, double dpi);
// The picture with a resolution that the savers write as it is: its own; else the one its EXIF
// gives, which libvips' WebP loader doesn't read; else 72 dpi, what viewers and editors take for
// a photo that gives none.
vips::VImage withResolution(const vips::VImage &img);

// A copy without the metadata that can say who, where or with what a photo was taken. The
// colour profile stays, so colours don't change.
vips::VImage withoutPersonalMetadata(const vips::VImage &img);
// A copy without the GPS position. The savers rebuild the EXIF block from the fields, and leave
// out what has no field (libexif drops tags it can't name as it reads), so the GPS fields go and
// the GPS directory with them.
vips::VImage withoutLocation(const vips::VImage &img);
// libvips' PNG saver writes EXIF only over a block it was given. A picture whose EXIF is fields
// alone (a camera RAW's date and camera) gets an empty one: a little-endian TIFF header and an
// IFD0 of no entries, which the saver fills from the fields.
vips::VImage withExifBlock(const vips::VImage &img);

// An XMP packet without its GPS properties (any whose name starts with "GPS" in any case, as
// exif:GPSLatitude or a drone maker's GpsLongitude); the same bytes when it names none, and
// empty when it names some but can't be read as XML.
QByteArray xmpWithoutLocation(const QByteArray &xmp);
