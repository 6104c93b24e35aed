#pragma once

#include "core/jobs/progress.h"

#include <QString>

#include <optional>

// How far an ffmpeg job has got, read from the lines it writes.

// The length of an input as ffmpeg reports it ("  Duration: 00:01:02.50, start: …"), in
// seconds; nothing for "Duration: N/A", for any other line, or for a form it doesn't know.
std::optional<double> ffmpegDuration(const QString &line);
// The position in one of ffmpeg's progress lines ("frame=… time=00:00:04.92 bitrate=…" or, for
// audio, "size=… time=…"), in seconds; nothing for "time=N/A", negative times and other lines.
std::optional<double> ffmpegTime(const QString &line);

// One ffmpeg job's progress, read from its output lines.
class FfmpegProgress
{
public:
    // What follows the last of the input, as a share of the time that the frames an encoder
    // held back take at its steady pace: it empties its look-ahead a little faster than it
    // works with frames ahead to look at, and then the output is checked.
    static constexpr double LOOK_AHEAD_EMPTYING = 0.8;

    // `length` is the part of the input the job reads (a trim), when it reads only part of it;
    // `start` is where that part starts in the input.
    explicit FfmpegProgress(std::optional<double> length = {}, double start = 0);
    // The progress of a job whose inputs make one output of `length` seconds together (a
    // join): the inputs' own lengths don't count.
    static FfmpegProgress ofOutputLength(double length);

    void feed(const QString &line, double elapsed);
    // Nothing while the length is unknown; never 100 % before the job has ended.
    std::optional<double> fraction() const;
    std::optional<double> remaining(double elapsed) const;
    std::optional<double> pace() const;
    // How long the written trim should last, as far as the input holds it; nothing when the
    // job reads the whole input or the length is unknown.
    std::optional<double> trimLength() const { return m_length ? m_total : std::nullopt; }

private:
    std::optional<double> m_total;
    std::optional<double> m_length;
    double m_start;
    bool m_inputSeen = false;
    double m_done = 0;
    bool m_overrun = false;
    // The picture's encoder has given out its first frame (a quality other than 0 in the
    // progress line); until then, how far the input had gone in.
    bool m_encoderStarted = false;
    double m_takenBeforeOutput = 0;
    EtaEstimator m_eta;
};
