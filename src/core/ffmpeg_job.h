#pragma once

#include "job.h"
#include "progress.h"

#include <QElapsedTimer>
#include <QStringList>

class FFmpegRunner;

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

    void start() override;
    void cancel() override;
    std::optional<double> fraction() const override { return m_progress.fraction(); }
    std::optional<double> remaining(double elapsed) const override
    {
        return m_progress.remaining(elapsed);
    }

private:
    FFmpegRunner *m_runner;
    QStringList m_args;
    FfmpegProgress m_progress;
    QElapsedTimer m_clock;
};
