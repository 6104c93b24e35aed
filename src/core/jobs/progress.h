#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// How far a job or a batch has got: the time left, told once the pace has settled, the whole
// batch's share done, and the texts beside the bar and below a result.

// "0:42", "12:03", "1:02:03": whole seconds, rounded up so the last second never shows "0:00".
QString clockText(double seconds);

// The text beside a progress bar: "37 % · 0:42 left", "file 3 of 12 · 37 % · 0:42 left",
// "file 3 of 12 · 0:42 left". A batch of one names no file number; unknown parts are left out.
// The time left is rounded to the nearest second, never below 0:01.
QString progressText(int file,
                     int files,
                     std::optional<double> fraction,
                     std::optional<double> remaining);

// "12 files done, 1 failed", "1 file done"; with skipped files "10 done, 4 skipped, 1 failed".
// With the sizes of the finished files' sources and outputs: "12 files done · 1.2 GB → 410 MB".
// After a cancel, the files it stopped: "3 files done, 1 stopped".
QString outcomeText(int done,
                    int failed,
                    int skipped = 0,
                    qint64 bytesIn = 0,
                    qint64 bytesOut = 0,
                    int stopped = 0);

// The log's line below a result: "     → clip_compressed.mp4 · 30.5 MB → 14.2 MB  (−53 %)".
QString sizesLine(const QString &outputName, qint64 bytesIn, qint64 bytesOut);

// Time left from the share of the work done and the time spent so far. An encode starts slowly
// (probing, the encoder's look-ahead), so nothing is told until the pace has settled: the rates
// of the last few seconds must agree for a while. The estimate then follows the pace since it
// settled, over its last few seconds, and is smoothed so the text counts down steadily. A
// sudden change of pace hides it again until the new pace has settled.
class EtaEstimator
{
public:
    // A reading's rate is fitted to the readings of this long before it (all of them, in the
    // first seconds).
    static constexpr double RATE_WINDOW_S = 4.0;
    // The pace has settled when the rates of the readings over this long agree,
    // the highest within AGREEMENT of the lowest, and at least MIN_FRACTION is done.
    static constexpr double STEADY_S = 2.0;
    static constexpr double AGREEMENT = 0.15;
    static constexpr double MIN_FRACTION = 0.01;
    // The rate behind the estimate spans at most this long, back to where the pace settled.
    static constexpr double SPAN_S = 20.0;
    // The pace has changed when the rate over this long departs by more than DEPARTURE from
    // the rate behind the estimate.
    static constexpr double QUICK_WINDOW_S = 2.0;
    static constexpr double DEPARTURE = 0.3;

    // A new reading: fraction done (0–1) at `elapsed` seconds since the job started.
    void add(double fraction, double elapsed);
    // Work that remains once the fraction has reached 1, as a share of the whole (an encoder
    // emptying its look-ahead after the last of the input has gone in).
    void setTail(double share);
    // The estimate at `elapsed` seconds, counting down from the last reading; nothing while
    // the pace has not settled.
    std::optional<double> remaining(double elapsed) const;
    // The settled pace: the share of the work done per second; nothing while there is none.
    std::optional<double> pace() const;

private:
    struct Reading
    {
        double at = 0;
        double done = 0;
        std::optional<double> rate; // over RATE_WINDOW_S
    };
    // The last reading at or before `at`, if any.
    const Reading *readingAt(double at) const;
    // How much was done per second from `since` to the last reading.
    std::optional<double> rateSince(double since) const;
    // The same, fitted to every reading since then.
    std::optional<double> fittedRate(double since) const;

    QList<Reading> m_readings; // oldest first
    bool m_settled = false;
    // Where the settled pace's readings begin.
    double m_settledFrom = 0;
    double m_rate = 0;
    double m_tail = 0;
    double m_smoothed = 0;
    double m_smoothedAt = 0;
};

// One source of a batch, as the whole batch's share done and time left count it.
struct BatchItem
{
    enum class State { Waiting, Running, Ended };
    State state = State::Waiting;
    // The seconds of media its job goes through; nothing when unknown, 0 for a source that
    // takes no time (skipped, or expected to be).
    std::optional<double> length;
    // Running: seconds since its job started. Ended: how long its job took.
    double elapsed = 0;
    // Running: its job's share done and time left, where the job tells them.
    std::optional<double> fraction;
    std::optional<double> remaining;
    // Its job's settled pace when last known: the share of its work done per second.
    std::optional<double> pace;
    // Seconds since its job started when the job last told its progress: what came after, in
    // a job that has ended, is the tail every job has past its work (the output read back and
    // moved into place).
    double progressedAt = 0;
};

// The whole batch's share done and time left.
struct BatchFigure
{
    double fraction = 0;
    std::optional<double> remaining; // nothing until a job's pace has settled
};

// The whole batch's figure, with `parallel` jobs at once; nothing while a source still to be
// done has an unknown length. A file's time is its length at the pace of the jobs so far, plus
// what each job takes on top of its work (starting, emptying an encoder's look-ahead, the check
// of the output), learnt from the jobs that have ended or, before one has, from the one running.
std::optional<BatchFigure> batchFigure(const QList<BatchItem> &items, int parallel);
