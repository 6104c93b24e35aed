#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct VideoStream;

// The part of a source that a single-file job keeps: its times as shown and typed, the
// arguments that cut it, and those that show it (a frame, a strip, a waveform) and that find
// where a stream copy of it really starts.

// From `start` to `end`, in seconds of the source.
struct TrimRange
{
    double start = 0;
    double end = 0;

    double length() const { return end - start; }
    friend bool operator==(const TrimRange &, const TrimRange &) = default;
};

// "0:01:05.2": hours, minutes and seconds with `decimals` places (rounded down, so a time
// shown is never past the frame it names).
QString trimClock(double seconds, int decimals = 1);
// "0:01:05.2 → 0:01:25.0 (19.8 s)"
QString trimText(const TrimRange &range);
// A typed time: "1:05.2", "0:01:05.25", "65.2" or "65"; blanks around it allowed. Nothing for
// anything else, a negative time among it.
std::optional<double> parseTrimClock(const QString &text);
// Why `range` can't be kept of a source `duration` seconds long, in a few words for beside
// the times; empty when it can.
QString trimProblem(const TrimRange &range, double duration);

// `args` (an ffmpeg argument list whose input is the first -i, the output last) reading only
// `range` of the input. A re-encode then starts at the first frame at or after the start and
// ends with the last before the end (a trim filter first in its picture's -vf chain); a stream
// copy starts at the key frame before the start, its timestamps from 0.
QStringList trimmedArgs(const QStringList &args, const TrimRange &range, bool streamCopy);

// ffmpeg's arguments for the frame at `at` seconds, upright, at most `width` pixels wide, as a
// PPM on standard output; an HDR picture (`video`) tone-mapped.
QStringList frameArgs(const QString &source, double at, int width, const VideoStream *video);
// The same for a strip, in one ffmpeg run: for each of `times` the key frame at or before it
// (one decoded frame each, wherever it lies), side by side in one PPM, in the order of `times`.
QStringList stripArgs(const QString &source,
                      const QList<double> &times,
                      int width,
                      const VideoStream *video);
// The times of a strip of `count` small frames across a source `duration` long: the middle of
// each of `count` equal parts.
QList<double> stripTimes(double duration, int count);

// The sample rate at which the waveform is read: enough for its peaks, little to decode.
constexpr int WAVEFORM_RATE = 2000;
// ffmpeg's arguments for the first sound of `source` as mono 16-bit samples on standard output.
QStringList waveformArgs(const QString &source);
// The loudest sample of each of `columns` equal parts of `samples` (16-bit, native order), from
// 0 to 1.
QList<float> waveformPeaks(const QByteArray &samples, int columns);

// ffprobe's arguments for the picture's packets from a while before `at` up to it.
QStringList keyFrameProbeArgs(const QString &source, double at);
// The time of the last key frame at or before `at` in that listing ("10.000000,K_" lines).
std::optional<double> keyFrameBefore(const QByteArray &listing, double at);
// "starts 1.3 s earlier, at the key frame before", or "starts at the chosen time, on a key
// frame": where a stream copy of a part chosen to start at `start` really starts.
QString copyStartText(double start, double keyFrame);
