#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The length of an input as ffmpeg reports it ("  Duration: 00:01:02.50, start: …"), in
// seconds; nothing for "Duration: N/A", for any other line, or for a form it doesn't know.
std::optional<double> ffmpegDuration(const QString &line);
// The position in one of ffmpeg's progress lines ("frame=… time=00:00:04.92 bitrate=…" or, for
// audio, "size=… time=…"), in seconds; nothing for "time=N/A", negative times and other lines.
std::optional<double> ffmpegTime(const QString &line);

// "0:42", "12:03", "1:02:03": whole seconds, rounded up so the last second never shows "0:00".
QString clockText(double seconds);

// The text beside a progress bar: "37 % · 0:42 left", "file 3 of 12 · 37 % · 0:42 left",
// "file 3 of 12 · 0:42 left". A batch of one names no file number; unknown parts are left out.
QString progressText(int file,
                     int files,
                     std::optional<double> fraction,
                     std::optional<double> remaining);

// "12 files done, 1 failed", "1 file done"; with skipped files "10 done, 4 skipped, 1 failed".
// With the sizes of the finished files' sources and outputs: "12 files done · 1.2 GB → 410 MB".
QString outcomeText(int done, int failed, int skipped = 0, qint64 bytesIn = 0, qint64 bytesOut = 0);

// The log's line below a result: "     → clip_compressed.mp4 · 30.5 MB → 14.2 MB  (−53 %)".
QString sizesLine(const QString &outputName, qint64 bytesIn, qint64 bytesOut);

// Time left from the share of the work done and the time spent so far. The rate comes from the
// last few seconds of work (so a slow start is soon forgotten) and the estimate is smoothed, so
// the text counts down steadily rather than jumping with every progress line.
class EtaEstimator
{
public:
    static constexpr double WINDOW_S = 8.0;
    // Nothing is shown before this much time has passed: the first second says little.
    static constexpr double WARM_UP_S = 1.5;

    // A new reading: fraction done (0–1) at `elapsed` seconds since the job started.
    void add(double fraction, double elapsed);
    // The estimate at `elapsed` seconds, counting down from the last reading.
    std::optional<double> remaining(double elapsed) const;

private:
    QList<QPair<double, double>> m_points; // (elapsed, fraction), oldest first
    std::optional<double> m_smoothed;
    double m_smoothedAt = 0;
};

// One ffmpeg job's progress, read from its output lines.
class FfmpegProgress
{
public:
    // `length` is the part of the input the job reads (a trim), when it reads only part of it;
    // `start` is where that part starts in the input.
    explicit FfmpegProgress(std::optional<double> length = {}, double start = 0);

    void feed(const QString &line, double elapsed);
    // Nothing while the length is unknown; never 100 % before the job has ended.
    std::optional<double> fraction() const;
    std::optional<double> remaining(double elapsed) const;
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
    EtaEstimator m_eta;
};
