// One ffmpeg child on the event loop, and ffprobe's report.
#include "ffmpeg_runner.h"

#include "core/jobs/child_process.h"
#include "tool_paths.h"

#include <QDateTime>
#include <QFileInfo>

FFmpegRunner::FFmpegRunner(const QString &ffmpegPath, QObject *parent)
    : QObject(parent)
    , m_ffmpegPath(toolProgram(ffmpegPath))
{}

FFmpegRunner::~FFmpegRunner()
{
    // A runner that goes away takes its child with it, silently.
    for (QProcess *process : {m_probe.data(), m_process}) {
        if (process)
            killChild(process);
    }
}

// Whether each ffmpeg program writes PCM audio into the MP4 layout, once found out.
QHash<QString, bool> &FFmpegRunner::pcmMp4Support()
{
    static QHash<QString, bool> known;
    return known;
}

bool FFmpegRunner::pcmIntoMp4(const QStringList &args)
{
    if (args.isEmpty() || !args.last().endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)
        || args.contains(QStringLiteral("-f")))
        return false;
    const qsizetype codec = args.lastIndexOf(QStringLiteral("-c:a"));
    return codec >= 0 && codec + 1 < args.size() - 1
           && args.at(codec + 1).startsWith(QStringLiteral("pcm_"));
}

QStringList FFmpegRunner::asRun(QStringList args, bool takesPcmInMp4)
{
    if (!takesPcmInMp4 && pcmIntoMp4(args)) {
        args.insert(args.size() - 1, QStringLiteral("-f"));
        args.insert(args.size() - 1, QStringLiteral("mov"));
    }
    return args;
}

QStringList FFmpegRunner::pcmMp4TrialArgs()
{
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("anullsrc=r=8000:cl=mono"),
            QStringLiteral("-t"),
            QStringLiteral("0.01"),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"),
            QStringLiteral("-f"),
            QStringLiteral("mp4"),
            QStringLiteral("-y"),
            QProcess::nullDevice()};
}

QString FFmpegRunner::programFile() const
{
    const QFileInfo info(findTool(m_ffmpegPath));
    return info.canonicalFilePath() + u'@'
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void FFmpegRunner::probePcmMp4(const QString &program, const QStringList &args)
{
    // Older ffmpeg builds refuse PCM audio in an .mp4 ("codec not currently supported in
    // container") but write it in the QuickTime layout of the same family, which players and
    // editors open as the .mp4 it is named. A tiny silent trial tells which kind this one is.
    m_probe = new QProcess(this);
    m_probe->setStandardInputFile(QProcess::nullDevice());
    m_probe->setStandardOutputFile(QProcess::nullDevice());
    m_probe->setStandardErrorFile(QProcess::nullDevice());
    const auto decided = [this, program, args](bool supported) {
        if (!program.startsWith(u'@'))
            pcmMp4Support().insert(program, supported);
        m_probe->deleteLater();
        if (m_cancelRequested) // from the event loop, so doneCb may delete this runner
            QMetaObject::invokeMethod(
                this, [this] { finish(false); }, Qt::QueuedConnection);
        else
            startChild(asRun(args, supported));
    };
    connect(m_probe, &QProcess::finished, this, [decided](int code, QProcess::ExitStatus status) {
        decided(status == QProcess::NormalExit && code == 0);
    });
    connect(m_probe, &QProcess::errorOccurred, this, [decided](QProcess::ProcessError error) {
        // A program that can't start fails the job itself, with its own error line.
        if (error == QProcess::FailedToStart)
            decided(true);
    });
    m_probe->start(m_ffmpegPath, pcmMp4TrialArgs());
}

void FFmpegRunner::run(const QStringList &args, LogCb logCb, DoneCb doneCb)
{
    if (m_started)
        return;
    m_started = true;
    m_logCb = std::move(logCb);
    m_doneCb = std::move(doneCb);

    if (m_cancelRequested) {
        QMetaObject::invokeMethod(
            this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    if (pcmIntoMp4(args)) {
        const QString program = programFile();
        const auto known = pcmMp4Support().constFind(program);
        if (known == pcmMp4Support().cend()) {
            probePcmMp4(program, args);
            return;
        }
        startChild(asRun(args, *known));
        return;
    }
    startChild(args);
}

void FFmpegRunner::startChild(const QStringList &args)
{
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    dieWithParent(m_process);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &FFmpegRunner::onOutput);
    connect(m_process, &QProcess::finished, this, &FFmpegRunner::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, &FFmpegRunner::onError);
    m_process->start(m_ffmpegPath, args);
}

void FFmpegRunner::cancel()
{
    if (m_done)
        return;
    m_cancelRequested = true;
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    stopChild(m_process);
}

bool FFmpegRunner::isAvailable() const
{
    return !findTool(m_ffmpegPath).isEmpty();
}

void FFmpegRunner::log(const QString &line)
{
    if (m_logCb)
        m_logCb(line);
}

void FFmpegRunner::onOutput()
{
    m_lines.feed(m_process->readAllStandardOutput(), [this](const QString &line) { log(line); });
}

void FFmpegRunner::onFinished(int exitCode, QProcess::ExitStatus status)
{
    onOutput();
    m_lines.finish([this](const QString &line) { log(line); });
    // A stopped job is a failed job, even when the tool exits cleanly on the signal.
    const bool ok = status == QProcess::NormalExit && exitCode == 0 && !m_cancelRequested;
    // Called later from the event loop, so doneCb may safely delete this runner.
    QMetaObject::invokeMethod(
        this, [this, ok] { finish(ok); }, Qt::QueuedConnection);
}

void FFmpegRunner::onError(QProcess::ProcessError error)
{
    // Every other error is followed by finished(), which reports the end.
    if (error != QProcess::FailedToStart)
        return;
    const QString line = QStringLiteral("[ERROR] ") + m_process->errorString();
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            log(line);
            finish(false);
        },
        Qt::QueuedConnection);
}

void FFmpegRunner::finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    if (m_doneCb)
        m_doneCb(ok);
}

QStringList FFmpegRunner::probeArgs(const QString &filePath)
{
    // An absolute path can't be taken for an option or a protocol.
    const QString path = filePath.isEmpty() ? filePath : QFileInfo(filePath).absoluteFilePath();
    return {QStringLiteral("-v"),
            QStringLiteral("quiet"),
            QStringLiteral("-print_format"),
            QStringLiteral("json"),
            QStringLiteral("-show_streams"),
            QStringLiteral("-show_format"),
            path};
}

QString FFmpegRunner::probe(const QString &filePath,
                            const QString &ffprobePath,
                            int timeoutMs,
                            const std::atomic<bool> *stop)
{
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(toolProgram(ffprobePath), probeArgs(filePath));
    if (!process->waitForStarted(timeoutMs))
        return QStringLiteral("ffprobe error: ") + process->errorString();
    if (!waitForChild(process, timeoutMs, stop))
        return QStringLiteral("ffprobe error: ")
               + (stop && *stop ? QStringLiteral("stopped")
                                : QStringLiteral("Process operation timed out"));
    const QString out = QString::fromLocal8Bit(process->readAllStandardOutput());
    return out.isEmpty() ? QString::fromLocal8Bit(process->readAllStandardError()) : out;
}
