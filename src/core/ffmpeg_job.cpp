/*
 * Presents one ffmpeg child process as a Job: each output line goes to the log first, then with
 * the seconds since start() to the progress estimate, and the runner's end becomes finished().
 */
#include "ffmpeg_job.h"

#include "ffmpeg_runner.h"

FfmpegJob::FfmpegJob(const QString &ffmpegPath,
                     const QStringList &args,
                     const FfmpegProgress &progress,
                     QObject *parent)
    : Job(parent)
    , m_runner(new FFmpegRunner(ffmpegPath, this))
    , m_args(args)
    , m_progress(progress)
{}

void FfmpegJob::start()
{
    m_clock.start();
    m_runner->run(
        m_args,
        [this](const QString &line) {
            emit logLine(line);
            const std::optional<double> before = m_progress.fraction();
            m_progress.feed(line, m_clock.elapsed() / 1000.0);
            // Listeners are told only when a line changed the fraction.
            if (m_progress.fraction() != before)
                emit progressed();
        },
        [this](bool ok) { emit finished(ok); });
}

void FfmpegJob::cancel()
{
    m_runner->cancel();
}
