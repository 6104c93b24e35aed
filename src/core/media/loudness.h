#pragma once

#include "core/jobs/job.h"
#include "core/jobs/progress.h"
#include "ffmpeg_progress.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FfmpegJob;
struct MediaInfo;

// Even volume: every output's sound at one loudness. A first run of ffmpeg measures the sound
// alone (EBU R128: integrated loudness and true peak); the encode then applies one linear gain,
// so nothing else about the sound changes: not its rate, not its channels, not its dynamics.

// The loudness of podcasts and online video, and the highest true peak let through: lossy
// encoders add a little to the peaks, and players resample.
constexpr double TARGET_LUFS = -16.0;
constexpr double PEAK_LIMIT_DBTP = -1.5;
// Loudness is measured over 400 ms blocks and settles over a few seconds: a clip shorter than
// this is measured once more, played over and over to at least this length.
constexpr double SHORT_CLIP_SECONDS = 3.0;
// At this loudness and below, R128 counts a sound as silence.
constexpr double SILENCE_LUFS = -70.0;

// The loudness of a sound. `truePeak` is minus infinity for digital silence.
struct Loudness
{
    double integrated = SILENCE_LUFS; // LUFS
    double truePeak = 0;              // dBTP
};

// Reads a measuring run's output: the ebur128 filter's summary at its end, whether the input
// holds any sound, and how long the measured sound lasts.
class LoudnessReader
{
public:
    void feed(const QString &line);

    // The summary, once the run has printed it whole.
    std::optional<Loudness> result() const;
    // The input's streams were listed and none of them is a sound.
    bool inputHasNoSound() const { return m_inputListed && !m_inputSound; }
    // The length of the measured sound: how far the run got, or the input's length.
    std::optional<double> length() const;

private:
    enum class Section { None, Input, Summary };
    Section m_section = Section::None;
    bool m_inputListed = false;
    bool m_inputSound = false;
    std::optional<double> m_duration;
    std::optional<double> m_reached;
    std::optional<double> m_integrated;
    std::optional<double> m_truePeak;
};

// What the encode does to the sound.
struct LoudnessGain
{
    enum class Kind {
        Target,      // brought to TARGET_LUFS
        PeakLimited, // as loud as the peak limit allows, short of the target
        Silent,      // silence: left as it is
    };
    Kind kind = Kind::Silent;
    double gainDb = 0;
    double reachedLufs = SILENCE_LUFS;
};

LoudnessGain gainFor(const Loudness &measured);
// The log's line on a measured sound and what is done to it.
QString loudnessLine(const Loudness &measured, const LoudnessGain &gain);

// The measuring run for an encode's argument list (its input last before its output options,
// its output last): the same input and input options, the encode's sound filters and channel
// count, and the meter in place of any output. `loops` more plays of the input follow the first
// (for a short clip), unless the input is read only in part.
QStringList measureArgs(const QStringList &encodeArgs, int loops = 0);
// The encode's argument list with `gainDb` applied to its sound, after its own sound filters;
// as it is without a gain.
QStringList withGain(const QStringList &encodeArgs, std::optional<double> gainDb);

// A job whose sound is evened out: the measuring run, then the encode that `encodeFor` makes
// for the measured gain (nothing for a silent sound, or a file without sound). Cancel during
// the measuring run ends the job without an encode, so nothing is written.
class EvenVolumeJob : public Job
{
    Q_OBJECT
public:
    using EncodeFor = std::function<Job *(std::optional<double> gainDb)>;
    // What is done to the measuring run's argument list before it runs (a join's inputs).
    using ArgsFinish = std::function<QStringList(const QStringList &)>;

    // `encodeArgs` is the plain encode's argument list, whose sound is measured; `progress`
    // reads the measuring run's lines (it knows a trim's part); `measureShare` is the share of
    // the whole job that the measuring run takes.
    EvenVolumeJob(const QString &ffmpegPath,
                  const QStringList &encodeArgs,
                  const FfmpegProgress &progress,
                  double measureShare,
                  EncodeFor encodeFor,
                  QObject *parent = nullptr);
    ~EvenVolumeJob() override;

    void setMeasureFinish(ArgsFinish finish) { m_measureFinish = std::move(finish); }

    void start() override;
    void cancel() override;
    std::optional<double> fraction() const override;
    std::optional<double> remaining(double elapsed) const override;

private:
    void measure(int loops);
    void onMeasured(bool ok);
    void encode(std::optional<double> gainDb);
    void onProgress();
    void finish(bool ok);

    QString m_ffmpegPath;
    QStringList m_encodeArgs;
    FfmpegProgress m_progress;
    double m_measureShare;
    EncodeFor m_encodeFor;
    ArgsFinish m_measureFinish;
    // The measuring run's last lines, for the log when it fails.
    static constexpr qsizetype MEASURE_LINES_KEPT = 30;
    QStringList m_measureLines;
    LoudnessReader m_reader;
    Job *m_current = nullptr;
    bool m_measuring = false;
    bool m_looped = false;
    bool m_cancelled = false;
    bool m_ended = false;
    QElapsedTimer m_clock;
    EtaEstimator m_eta;
};

// A source that its report says holds no sound: there is nothing to measure.
bool holdsNoSound(const MediaInfo *report);
// The job of an encode whose sound is evened out: an EvenVolumeJob over `encodeArgs`, or
// `encodeFor`'s job at once for a source that its report (when there is one) says holds no
// sound. `finish` is done to the measuring run's argument list.
Job *evenVolumeJob(const QString &ffmpegPath,
                   const QStringList &encodeArgs,
                   const FfmpegProgress &progress,
                   const MediaInfo *report,
                   const EvenVolumeJob::EncodeFor &encodeFor,
                   const EvenVolumeJob::ArgsFinish &finish = {});
