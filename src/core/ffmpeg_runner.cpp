#include "ffmpeg_runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

QString bundleDir()
{
#ifdef KETTLEREEL_PACKAGED
    return QCoreApplication::applicationDirPath();
#else
    return {};
#endif
}

QString resolveFfmpeg(const QString &name)
{
    return resolveFfmpeg(name, bundleDir());
}

QString resolveFfmpeg(const QString &name, const QString &bundle)
{
#ifdef Q_OS_WIN
    const qsizetype sep = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
#else
    const qsizetype sep = name.lastIndexOf(u'/');
#endif
    QString bare = name.mid(sep + 1);
    const qsizetype dot = bare.lastIndexOf(u'.');
    if (dot > 0)
        bare.truncate(dot);

    if (!bundle.isEmpty()) {
        const QDir dir(bundle);
        for (const QString &candidate : {bare + QStringLiteral(".exe"), bare}) {
            if (QFileInfo(dir.filePath(candidate)).isFile())
                return dir.filePath(candidate);
        }
    }
    return bare;
}

FFmpegRunner::FFmpegRunner(const QString &ffmpegPath, QObject *parent)
    : QObject(parent)
    , m_ffmpegPath(resolveFfmpeg(ffmpegPath))
{}

FFmpegRunner::~FFmpegRunner()
{
    // A runner that goes away takes its child with it, silently.
    for (QProcess *process : {m_probe.data(), m_process}) {
        if (!process)
            continue;
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(KILL_GRACE_MS);
        }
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
    const QString found = m_ffmpegPath.contains(u'/')
                              ? m_ffmpegPath
                              : QStandardPaths::findExecutable(m_ffmpegPath);
    const QFileInfo info(found);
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
        if (m_cancelRequested) // from the event loop, so done_cb may delete this runner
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
#ifdef Q_OS_WIN
    m_process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *cpa) {
        cpa->flags |= 0x08000000; // CREATE_NO_WINDOW
    });
#endif
#ifdef Q_OS_LINUX
    // Should the program itself be killed, the encoder goes with it rather than run on unseen.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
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
    m_process->terminate();
    // A child that ignores the termination signal must not outlive the job.
    if (!m_killTimer) {
        m_killTimer = new QTimer(this);
        m_killTimer->setSingleShot(true);
        connect(m_killTimer, &QTimer::timeout, this, [this] {
            if (m_process && m_process->state() != QProcess::NotRunning)
                m_process->kill();
        });
        m_killTimer->start(KILL_GRACE_MS);
    }
}

bool FFmpegRunner::isAvailable() const
{
    if (m_ffmpegPath.contains(u'/') || QDir::isAbsolutePath(m_ffmpegPath)) {
        const QFileInfo info(m_ffmpegPath);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(m_ffmpegPath).isEmpty();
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
    // Called later from the event loop, so done_cb may safely delete this runner.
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
    if (m_killTimer)
        m_killTimer->stop();
    if (m_doneCb)
        m_doneCb(ok);
}

QString FFmpegRunner::probe(const QString &filePath, const QString &ffprobePath, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // An absolute path can't be taken for an option or a protocol.
    const QString path = filePath.isEmpty() ? filePath : QFileInfo(filePath).absoluteFilePath();
    process.start(resolveFfmpeg(ffprobePath),
                  {QStringLiteral("-v"),
                   QStringLiteral("quiet"),
                   QStringLiteral("-print_format"),
                   QStringLiteral("json"),
                   QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"),
                   path});
    if (!process.waitForStarted(timeoutMs))
        return QStringLiteral("ffprobe error: ") + process.errorString();
    if (!process.waitForFinished(timeoutMs)) {
        const QString error = process.errorString();
        process.kill();
        process.waitForFinished(KILL_GRACE_MS);
        return QStringLiteral("ffprobe error: ") + error;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return out.isEmpty() ? QString::fromLocal8Bit(process.readAllStandardError()) : out;
}
