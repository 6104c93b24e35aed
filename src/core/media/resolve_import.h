#pragma once

#include "media_probe.h"

#include <QList>
#include <QSize>

// What the free DaVinci Resolve does on Linux with a file, read from ffprobe's report. That
// edition decodes no H.264 or H.265 and no Linux edition decodes AAC; a variable frame rate
// makes the sound drift and a rotation flag is not applied.
enum class ImportProblem {
    Unreadable,        // ffprobe can't read it
    H264Video,         // the clip comes in as sound only
    H265Video,         // the same
    UnknownVideo,      // a codec this edition is not known to decode
    AacSound,          // the clip comes in silent
    UnknownSound,      // a sound codec it may not decode
    VariableFrameRate, // the sound drifts away from the picture
    RotationFlag,      // the picture lies on its side
};

// In rising order of trouble: a file's verdict is that of its worst problem.
enum class ImportVerdict {
    Imports,      // as it is
    ImportsBadly, // comes in, but misbehaves (frame rate, rotation)
    MayNotImport, // formats the editor is not known to read
    WontImport,   // it can't decode the picture or the sound
};

struct ImportReport
{
    QList<ImportProblem> problems;
    ImportVerdict verdict = ImportVerdict::Imports;
};

ImportReport resolveLinuxImport(const MediaInfo &info);

// Whether the timing says the frame rate varies: the average rate strays more than 1 % from
// the base rate and by more than two frames over the clip. An interlaced clip whose base rate
// counts fields is measured against half of it.
bool isVariableFrameRate(const VideoStream &video, double duration);

// The rate a constant-rate copy should have: the base rate (or the average where the base rate
// is implausible), snapped to the standard rate it is meant to be. Invalid when unknown.
Rate nominalFrameRate(const VideoStream &video);

// The smallest picture ffmpeg's DNxHR encoder takes; smaller pictures are padded out to it.
constexpr int DNXHR_MIN_WIDTH = 256;
constexpr int DNXHR_MIN_HEIGHT = 120;
// The picture's size once the rotation flag is applied.
QSize uprightSize(const VideoStream &video);

// The size of a DNxHR HQ copy with 16-bit PCM sound at 48000 Hz, upright, at `rate`.
qint64 dnxhrHqBytes(const MediaInfo &info, Rate rate);
