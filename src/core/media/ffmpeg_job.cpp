// An ffmpeg run as a batch's job, and the check of what it wrote.
#include "ffmpeg_job.h"

#include "ffmpeg_runner.h"
#include "media_probe.h"
#include "media_reader.h"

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
                      std::optional<double> trimLength,
                      std::optional<JoinedLength> joined)
{
    if (!written.ok())
        return QStringLiteral("could not be read (%1)").arg(written.error);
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
    if (joined) {
        if (std::abs(written.duration - joined->seconds) > joined->slack)
            return QStringLiteral("lasts %1 s where the files joined last %2 s")
                .arg(written.duration, 0, 'f', 2)
                .arg(joined->seconds, 0, 'f', 2);
        const double picture = written.video ? written.video->duration : 0;
        const double sound = written.audio ? written.audio->duration : 0;
        if (picture > 0 && sound > 0 && std::abs(picture - sound) > JOINED_STREAMS_SLACK)
            return QStringLiteral("has %1 s of sound under %2 s of picture")
                .arg(sound, 0, 'f', 2)
                .arg(picture, 0, 'f', 2);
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

FfmpegJob::~FfmpegJob() = default;

void FfmpegJob::checkOutput(const QString &ffprobePath, const QString &output, MediaReader *shared)
{
    m_ffprobePath = ffprobePath;
    m_output = output;
    m_sharedReader = shared;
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
    if (m_checking) {
        // The answer no longer matters: the job ends as stopped.
        m_checking = false;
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
    // A reader of the job's own goes with the job, and its child with it.
    MediaReader *reader = m_sharedReader ? m_sharedReader.data()
                                         : new MediaReader(m_ffprobePath, this);
    m_checking = true;
    reader->read(m_output, [self = QPointer<FfmpegJob>(this)](const MediaInfo &written) {
        if (self)
            self->onChecked(written);
    });
}

void FfmpegJob::onChecked(const MediaInfo &written)
{
    if (!std::exchange(m_checking, false))
        return;
    const QString problem = outputProblem(written, m_announced, m_progress.trimLength(), m_joined);
    if (!problem.isEmpty())
        emit logLine(QStringLiteral("⚠  Not kept: the finished file ") + problem + u'.');
    emit finished(problem.isEmpty());
}
