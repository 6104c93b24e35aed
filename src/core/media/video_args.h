#pragma once

#include <QString>
#include <QStringList>

struct MediaInfo;
struct VideoStream;

// ffmpeg arguments that several tabs add to their own: keeping the source's dates, dropping
// where it was recorded, and turning HDR pictures into ordinary ones.

// The output options that keep the creation date of a source that has one (ffmpeg drops it
// unless the tags are mapped by hand) and, on request, drop the location tags phones write
// into videos and nothing else. Without a report of the source, or a date in it, the tags are
// left to ffmpeg's own rules.
QStringList metadataArgs(const MediaInfo *source, bool removeLocation);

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
