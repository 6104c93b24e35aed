// An ffmpeg run as a batch's job, and the check of what it wrote.
#include "ffmpeg_job.h"

#include "core/jobs/child_process.h"
#include "ffmpeg_runner.h"
#include "media_probe.h"
#include "tool_paths.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>

void AnnouncedOutput::feed(const QString &line)
{
    // "Output #0, mp4, to '…':" opens the section, its "Stream #0:1: Audio: aac …" lines list
    // what is written, and the first line that isn't indented ends it.
    if (line.startsWith(QStringLiteral("Output #"))) {
        m_inOutput = true;
        m_known = true;
        return;
    }
    if (!m_inOutput)
        return;
    if (!line.startsWith(u' ')) {
        m_inOutput = false;
        return;
    }
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QStringLiteral("Stream #")))
        return;
    // A cover picture is a still beside the sound, not a moving picture.
    if (trimmed.contains(QStringLiteral(": Video: "))
        && !trimmed.contains(QStringLiteral("(attached pic)")))
        m_video = true;
    else if (trimmed.contains(QStringLiteral(": Audio: ")))
        m_audio = true;
}

QString outputProblem(const MediaInfo &written,
                      const AnnouncedOutput &announced,
                      std::optional<double> trimLength)
{
    if (!written.ok())
        return QStringLiteral("could not be read by ffprobe (%1)").arg(written.error);
    if (announced.hasVideo() && !written.video)
        return QStringLiteral("holds no picture");
    if (announced.hasAudio() && !written.audio)
        return QStringLiteral("holds no sound");
    if (!(written.duration > 0))
        return QStringLiteral("lasts 0 seconds");
    if (trimLength) {
        // Encoders pad a little at either end; a trim a second or a tenth off is still the trim.
        const double slack = std::max(1.0, 0.1 * *trimLength);
        if (std::abs(written.duration - *trimLength) > slack)
            return QStringLiteral("lasts %1 s where %2 s were expected")
                .arg(written.duration, 0, 'f', 1)
                .arg(*trimLength, 0, 'f', 1);
    }
    return {};
}

FfmpegJob::FfmpegJob(const QString &ffmpegPath,
                     const QStringList &args,
                     const FfmpegProgress &progress,
                     QObject *parent)
    : Job(parent)
    , m_runner(new FFmpegRunner(ffmpegPath, this))
    , m_args(args)
    , m_progress(progress)
{}

FfmpegJob::~FfmpegJob()
{
    if (m_check)
        killChild(m_check);
}

void FfmpegJob::checkOutput(const QString &ffprobePath, const QString &output)
{
    m_ffprobePath = ffprobePath;
    m_output = output;
}

void FfmpegJob::start()
{
    m_clock.start();
    m_runner->run(
        m_args,
        [this](const QString &line) {
            emit logLine(line);
            m_announced.feed(line);
            const std::optional<double> before = m_progress.fraction();
            m_progress.feed(line, m_clock.elapsed() / 1000.0);
            if (m_progress.fraction() != before)
                emit progressed();
        },
        [this](bool ok) { onRunEnded(ok); });
}

void FfmpegJob::cancel()
{
    m_cancelled = true;
    if (m_check) {
        // The answer no longer matters: the job ends as stopped.
        if (killChild(m_check))
            m_check->deleteLater();
        m_check = nullptr;
        QMetaObject::invokeMethod(
            this, [this] { emit finished(false); }, Qt::QueuedConnection);
        return;
    }
    m_runner->cancel();
}

void FfmpegJob::onRunEnded(bool ok)
{
    // An ffmpeg that said nothing of its output (a quiet log) is taken at its word.
    if (!ok || m_output.isEmpty() || !m_announced.isKnown() || m_cancelled) {
        emit finished(ok);
        return;
    }
    m_check = new QProcess(this);
    m_check->setStandardInputFile(QProcess::nullDevice());
    m_check->setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(m_check);
    connect(m_check, &QProcess::finished, this, &FfmpegJob::onChecked);
    QTimer::singleShot(FFmpegRunner::PROBE_TIMEOUT_MS, m_check, [check = m_check] {
        // An ffprobe that hangs on the file fails the check, as one that can't read it does.
        check->kill();
    });
    connect(m_check, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onChecked();
    });
    m_check->start(toolProgram(m_ffprobePath), FFmpegRunner::probeArgs(m_output));
}

void FfmpegJob::onChecked()
{
    if (!m_check)
        return;
    QProcess *check = std::exchange(m_check, nullptr);
    check->deleteLater();
    MediaInfo written;
    if (check->error() == QProcess::FailedToStart)
        written.error = QStringLiteral("ffprobe did not start: ") + check->errorString();
    else
        written = parseProbeReport(check->readAllStandardOutput());
    const QString problem = outputProblem(written, m_announced, m_progress.trimLength());
    if (!problem.isEmpty())
        emit logLine(QStringLiteral("⚠  Not kept: the finished file ") + problem + u'.');
    emit finished(problem.isEmpty());
}
