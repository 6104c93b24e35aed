#pragma once

#include "core/jobs/job.h"
#include "ffmpeg_progress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <optional>

class FFmpegRunner;
class MediaReader;
struct MediaInfo;

// One ffmpeg run as a batch's job: its lines feed its progress, and its output is read back
// and checked before the job is called done.

// The streams ffmpeg says it writes, read from its "Output #0" section.
class AnnouncedOutput
{
public:
    void feed(const QString &line);

    bool isKnown() const { return m_known; }
    bool hasVideo() const { return m_video; }
    bool hasAudio() const { return m_audio; }

private:
    bool m_inOutput = false;
    bool m_known = false;
    bool m_video = false;
    bool m_audio = false;
};

// How long a joined output must last, and by how much it may stray; its sound must then be as
// long as its picture too.
struct JoinedLength
{
    double seconds = 0;
    double slack = 0;
};
// How far a joined output's sound may stray from its picture's length.
constexpr double JOINED_STREAMS_SLACK = 0.1;

// What is wrong with a finished output, said of "the finished file" ("holds no sound"), or
// empty: it must hold the announced streams and last a while, a trim about as long as the
// trim, and a join as long as its clips.
QString outputProblem(const MediaInfo &written,
                      const AnnouncedOutput &announced,
                      std::optional<double> trimLength,
                      std::optional<JoinedLength> joined = std::nullopt);

// One run of ffmpeg: its output lines go to the log and feed the progress; it ends when the
// child does. Cancel stops the child (the termination signal, then a kill).
class FfmpegJob : public Job
{
    Q_OBJECT
public:
    // `ffmpegPath` is the configured path; `progress` knows the part of the input the job reads
    // when that is a trim.
    FfmpegJob(const QString &ffmpegPath,
              const QStringList &args,
              const FfmpegProgress &progress = FfmpegProgress(),
              QObject *parent = nullptr);
    ~FfmpegJob() override;

    // After a clean exit, `output` is read and the job fails unless it holds what ffmpeg said
    // it writes: an exit status alone doesn't prove a usable file. It is read by `shared`
    // when given (a batch's reader, whose children are running already), else by a reader of
    // the job's own for the configured ffprobe.
    void checkOutput(const QString &ffprobePath,
                     const QString &output,
                     MediaReader *shared = nullptr);
    // The checked output is a join of clips this long.
    void expectJoined(const std::optional<JoinedLength> &joined) { m_joined = joined; }

    void start() override;
    void cancel() override;
    std::optional<double> fraction() const override { return m_progress.fraction(); }
    std::optional<double> remaining(double elapsed) const override
    {
        return m_progress.remaining(elapsed);
    }
    std::optional<double> pace() const override { return m_progress.pace(); }

private:
    void onRunEnded(bool ok);
    void onChecked(const MediaInfo &written);

    FFmpegRunner *m_runner;
    QStringList m_args;
    FfmpegProgress m_progress;
    AnnouncedOutput m_announced;
    QElapsedTimer m_clock;
    QString m_ffprobePath;
    QString m_output;
    QPointer<MediaReader> m_sharedReader;
    std::optional<JoinedLength> m_joined;
    bool m_checking = false;
    bool m_cancelled = false;
};
