#pragma once

#include "core/jobs/job.h"
#include "core/jobs/progress.h"
#include "ffmpeg_job.h"
#include "ffmpeg_progress.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FfmpegJob;
class QTemporaryDir;

// A video fitted to a size limit: the limits a user picks, the bitrate that fits, and the job
// that encodes at the chosen quality when that fits, else in x264's two passes.

// Sizes here are decimal, as drives and mail services count them: 1 MB = 1,000,000 bytes.
constexpr qint64 BYTES_PER_MB = 1000000;

// "16 MB", "12.5 MB", "0.48 MB": a size in MB with at most `decimals` places, rounded down or
// up to the last of them.
QString mbText(qint64 bytes, int decimals = 1, bool roundUp = false);

// The size limits a user can pick.
enum class SizeLimitChoice { None, Chat, Email, Mb100, Custom };

struct SizeLimit
{
    SizeLimitChoice choice = SizeLimitChoice::None;
    double customMb = 0; // for Custom

    // The largest file allowed, in bytes; nothing without a limit (or a custom one of 0).
    std::optional<qint64> bytes() const;
};

// What the sound of a size-limited encode becomes.
enum class SoundPlan {
    None, // the source has no sound
    Aac,  // encoded as AAC at a bitrate that the budget sets aside
    Copy, // copied as it is; its own bitrate is counted
};

// What a size-limited encode of one source needs to know of it and of the form.
struct SizeRequest
{
    qint64 limit = 0;    // bytes
    double duration = 0; // seconds
    bool hasVideo = true;
    SoundPlan sound = SoundPlan::Aac;
    qint64 copiedAudioBitrate = 0; // bits/s of the sound, for Copy
    qint64 copiedBytes = 0;        // what is copied besides the streams, as a cover picture
};

// How a source is fitted to its limit.
struct SizePlan
{
    qint64 limit = 0;
    double duration = 0;
    SoundPlan sound = SoundPlan::None;
    // bits/s: the picture's for the second pass (0 without a picture), and the sound's, encoded
    // or copied.
    qint64 videoBitrate = 0;
    qint64 audioBitrate = 0;
    qint64 copiedBytes = 0;
};

// The plan for a source, or nothing when the limit leaves the picture less than
// VIDEO_FLOOR_BITRATE (or, without a picture, when the sound alone won't fit).
std::optional<SizePlan> planSize(const SizeRequest &request);
// The smallest limit, in bytes, for which planSize gives a plan: rounded up to a tenth of a MB
// below 10 MB and to whole MB above, as the box that refuses a smaller one says it.
qint64 smallestLimit(const SizeRequest &request);
// The seconds of video that fit into `limit` bytes with the picture at `videoBitrate` and the
// sound at `audioBitrate` (bits/s), counting the layout and the safety margin as a plan does.
double lengthThatFits(qint64 limit, qint64 videoBitrate, qint64 audioBitrate);
// A picture at this bitrate looks fine on a phone's screen, with AAC sound at this one.
constexpr qint64 WATCHABLE_VIDEO_BITRATE = 1000000;
constexpr qint64 WATCHABLE_AUDIO_BITRATE = 96000;

// The AAC bitrate set aside from `totalBitrate`, the bits per second that the whole file may
// take: a quarter of it, in steps of 16 kbit/s, between 48 and 128 kbit/s.
qint64 aacBitrateFor(double totalBitrate);
// The bytes of the file that go to the streams themselves: the limit less the safety margin
// and what the MP4 layout takes besides (and less what is copied as it is, for a plan).
double usableBytes(qint64 limit, double duration);
// The bitrate of the second pass once more, after it wrote `written` bytes over the limit.
qint64 retryVideoBitrate(const SizePlan &plan, qint64 bitrate, qint64 written);

// Below this the picture falls apart into blocks, at any size.
constexpr qint64 VIDEO_FLOOR_BITRATE = 100000;
// The smallest AAC bitrate a budget sets aside: speech stays clear, music gets thin.
constexpr qint64 MIN_AAC_BITRATE = 48000;
// Share of the limit left free: x264's second pass lands within a few per cent of its target,
// and tends to overshoot on short clips.
constexpr double SIZE_SAFETY = 0.03;
// What the MP4 layout takes besides the streams: its header, and an index entry for every
// frame and sound packet (measured at about 1.3 KB a second for 25 fps with AAC).
constexpr qint64 MP4_FIXED_BYTES = 4096;
constexpr qint64 MP4_BYTES_PER_SECOND = 1500;
// Share of the limit left free by a retry: the first try showed that the clip is hard to aim at.
constexpr double RETRY_SAFETY = 0.05;

// The bytes an ffmpeg progress line says the output holds so far ("… size=    1234kB time=…"),
// or nothing for any other line.
std::optional<qint64> ffmpegWrittenBytes(const QString &line);

// One ffmpeg run of a size-limited encode, for the tab that builds its argument list.
struct EncodePass
{
    enum class Step {
        Crf,        // the tab's plain encode at its quality: no size limit
        First,      // the same encode, also writing x264's statistics for a second pass
        Statistics, // only the statistics, at x264's quick first-pass settings; nothing written
        Second,     // the encode again, aimed at videoBitrate with those statistics
    };
    Step step = Step::Crf;
    QString passLog;         // the statistics' file prefix (-passlogfile), for all but Crf
    qint64 videoBitrate = 0; // bits/s, for Second
};

// The share done and the time left of a size-limited encode, from its runs as they go. Each
// run counts by the time it is expected to take, since their speeds differ by several times:
// the encode at the quality is stopped part of the way, x264's quick statistics pass is far
// faster, and the second pass, at a lower bitrate, faster than the first encode too. Equal
// shares would make the bar crawl and race, and the time left wrong by as much.
class SizeLimitProgress
{
public:
    // The statistics pass's time beside that of the encode at the quality, until its own pace
    // is known: 0.25 to 0.45 of it at the default preset (medium), up to 0.9 at veryfast.
    static constexpr double STATISTICS_TIME = 0.3;
    // The part of an encode's time that doesn't go with its bitrate: a second pass at a lower
    // bitrate than the encode at the quality takes the rest in proportion.
    static constexpr double FIXED_TIME = 0.3;
    // What a run takes besides its work, until the statistics pass has shown it: ffmpeg's
    // start, the encoder's, and the end of its look-ahead.
    static constexpr double RUN_OVERHEAD_S = 1.5;
    // Reading a written output back, after its run: a read of its header, a tenth of a second.
    static constexpr double CHECK_S = 0.1;
    // How much of a new estimate of the time left goes into the one shown at each reading.
    static constexpr double BLEND = 0.3;

    explicit SizeLimitProgress(const SizePlan &plan)
        : m_plan(plan)
    {}

    // Times are seconds since the job started.
    void runStarted(EncodePass::Step step, double at);
    // A reading of the run's progress: its share done, and, once known, its settled pace (its
    // share per second) and its own time left.
    void runProgressed(double done,
                       std::optional<double> pace,
                       std::optional<double> left,
                       double at);
    // The bytes that the encode at the quality has written so far, read before its progress.
    void written(qint64 bytes);
    void runEnded(double at);

    // Nothing before the first reading, and in a retry of the second pass, which the runs'
    // scale had no room for: it tells only the time left.
    std::optional<double> fraction() const { return m_fraction; }
    std::optional<double> remaining(double at) const;

private:
    // Where the encode at the quality will have written the limit, as its share done; nothing
    // when it is expected to fit.
    std::optional<double> firstStop() const;
    // How long the whole of each run takes over the source, from the encode's time at the
    // quality where the run's own pace is not known yet.
    double statisticsTime(double encode) const;
    double secondTime(double encode) const;
    // The time of the current run and of those expected after it: what has been done of it,
    // and what remains of it all; in the encode's own time as the unit while that is unknown.
    struct Outlook
    {
        double done = 0;
        double left = 0;
        bool inSeconds = false;
    };
    Outlook outlook() const;

    SizePlan m_plan;
    EncodePass::Step m_step = EncodePass::Step::Crf;
    int m_seconds = 0; // second passes started
    double m_runStart = 0;
    double m_runDone = 0;
    std::optional<double> m_runPace;
    std::optional<double> m_runLeft;
    // The run's own time left was known, and is hidden again while its new pace settles.
    bool m_runHadLeft = false;
    bool m_paceChanging = false;
    // What the runs so far showed.
    std::optional<double> m_encodeTime;
    std::optional<double> m_statisticsTime;
    std::optional<double> m_secondTime;
    // What the statistics pass took beyond its work at its pace.
    std::optional<double> m_overhead;
    // The encode at the quality: its share done and bytes written, oldest first; and what
    // it would come to over the whole source.
    QList<QPair<double, double>> m_writes;
    std::optional<double> m_firstBytes;
    qint64 m_lastWritten = 0;
    std::optional<double> m_fraction;
    std::optional<double> m_smoothed;
    double m_smoothedAt = 0;
};

// A source compressed to fit a size limit. It is first encoded at the tab's quality, exactly as
// without a limit, with x264's statistics on the side; that file is kept when it fits, so a
// limit never makes a file larger. Once that encode has written more than the limit it is
// stopped, and a quick pass gathers the statistics of the whole source instead. A second pass
// then aims at the plan's bitrate, and once more a little lower when it still comes out over.
// A file over the limit is never reported as done. Each run that writes the output is checked
// as FfmpegJob::checkOutput does; the statistics live in a folder of the job's own, gone with
// the job.
class SizeLimitJob : public Job
{
    Q_OBJECT
public:
    // The argument list of one run, writing into the job's output.
    using ArgsFor = std::function<QStringList(const EncodePass &pass)>;

    SizeLimitJob(const QString &ffmpegPath,
                 const QString &ffprobePath,
                 const QString &output,
                 const SizePlan &plan,
                 ArgsFor argsFor,
                 QObject *parent = nullptr);
    ~SizeLimitJob() override;

    // How each run's progress is read: for a trim, the part of the input the runs read.
    void setRunProgress(const FfmpegProgress &progress) { m_runProgress = progress; }
    // The output is a join of clips this long.
    void expectJoined(const std::optional<JoinedLength> &joined) { m_joined = joined; }

    void start() override;
    void cancel() override;
    std::optional<double> fraction() const override;
    std::optional<double> remaining(double elapsed) const override;

    // The statistics' file prefix; empty before the start and after the end.
    QString passLog() const;

private:
    void run(EncodePass::Step step, qint64 videoBitrate);
    double now() const { return m_clock.elapsed() / 1000.0; }
    void onLine(const QString &line);
    void onRunEnded(bool ok);
    void afterOutput();
    void finish(bool ok);

    QString m_ffmpegPath;
    QString m_ffprobePath;
    QString m_output;
    SizePlan m_plan;
    ArgsFor m_argsFor;
    FfmpegProgress m_runProgress;
    std::optional<JoinedLength> m_joined;
    std::unique_ptr<QTemporaryDir> m_passDir;
    FfmpegJob *m_current = nullptr;
    EncodePass m_pass;
    // The current run's own share done (0 to 1).
    double m_runDone = 0;
    // The first encode has written more than the limit and is being stopped.
    bool m_overLimit = false;
    bool m_retried = false;
    bool m_cancelled = false;
    bool m_ended = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_runClock;
    SizeLimitProgress m_progress;
};
