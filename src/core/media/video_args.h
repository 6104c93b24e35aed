#pragma once

#include <QString>
#include <QStringList>

struct VideoStream;

// ffmpeg arguments that several tabs add to their own: keeping the source's dates, dropping
// where it was recorded, and turning HDR pictures into ordinary ones.

// What an output holds, for the way its tags are written.
enum class OutputKind {
    Video, // a moving picture
    Sound, // sound alone, perhaps with a cover picture
};

// `args` (a whole argument list, the output last) keeping every tag of the source that the
// output can hold: ffmpeg copies a source's tags but its creation date unless they are mapped by
// hand, and its QuickTime writer (MP4, MOV) drops the keys it doesn't know, such as the local
// date, make and model that phones write, unless it writes all tags as QuickTime keys. A sound
// keeps iTunes' own tags instead, which music players read and which alone hold a cover. On
// request the location tags phones write into videos go, and nothing else.
QStringList withSourceTags(const QStringList &args, bool removeLocation, OutputKind kind);
// Whether the output of `args` (the output last) is written by ffmpeg's QuickTime writer, which
// takes -movflags: a -f among the output's options, else the output's suffix.
bool writesQuickTime(const QStringList &args);

// `args` (a whole argument list, the output last) with `filter` first in its -vf chain, or in
// a -vf of its own when it has none.
QStringList withPictureFilter(const QStringList &args, const QString &filter);

// Phones record HDR by default; on an ordinary screen an HDR picture shown as is looks grey and
// flat.
enum class HdrKind { None, Hlg, Pq };
HdrKind hdrKind(const VideoStream &video);

// `args` (a whole argument list, the output last) with the picture tone-mapped from HDR to
// ordinary BT.709 colours on the CPU and tagged so. The tone map goes first in the list's own
// -vf chain, and ends in the list's -pix_fmt (yuv420p without one).
QStringList toneMappedArgs(const QStringList &args, const VideoStream &video);
// The filter chain of that tone map, ending in `pixFmt`; empty for an ordinary picture.
QString toneMapChain(const VideoStream &video, const QString &pixFmt);

// The log's line for a source whose picture is tone-mapped.
QString toneMapNote(HdrKind kind);
