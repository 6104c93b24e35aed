#pragma once

#include <QString>

// Whether a JPEG's data ends before its picture does. libjpeg pads a picture whose data runs
// out with grey and only warns, and libvips does not always see that warning before the output
// is written; so the structure is walked first: every scan's entropy-coded data must be
// followed by the end-of-image marker, and a Huffman-coded picture needs at least one bit for
// each 8 × 8 block of its size. Anything else wrong is left for libjpeg to report.

bool jpegCutShort(const uchar *data, qsizetype size);
// Refuses a JPEG file whose data is cut short. Throws PhotoError.
void checkJpegWhole(const QString &path);
