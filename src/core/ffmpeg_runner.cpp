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

QString bundle_dir()
{
#ifdef KETTLEREEL_PACKAGED
    return QCoreApplication::applicationDirPath();
#else
    return {};
#endif
}

QString _resolve_ffmpeg(const QString &name)
{
    return _resolve_ffmpeg(name, bundle_dir());
}

QString _resolve_ffmpeg(const QString &name, const QString &bundle)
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

FFmpegRunner::FFmpegRunner(const QString &ffmpeg_path, QObject *parent)
    : QObject(parent)
    , _ffmpeg_path(_resolve_ffmpeg(ffmpeg_path))
{}

FFmpegRunner::~FFmpegRunner()
{
    // A runner that goes away takes its child with it, silently.
    for (QProcess *process : {_probe.data(), _process}) {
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
QHash<QString, bool> &FFmpegRunner::pcm_mp4_support()
{
    static QHash<QString, bool> known;
    return known;
}

bool FFmpegRunner::_pcm_into_mp4(const QStringList &args)
{
    if (args.isEmpty() || !args.last().endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)
        || args.contains(QStringLiteral("-f")))
        return false;
    const qsizetype codec = args.lastIndexOf(QStringLiteral("-c:a"));
    return codec >= 0 && codec + 1 < args.size() - 1
           && args.at(codec + 1).startsWith(QStringLiteral("pcm_"));
}

QStringList FFmpegRunner::as_run(QStringList args, bool takes_pcm_in_mp4)
{
    if (!takes_pcm_in_mp4 && _pcm_into_mp4(args)) {
        args.insert(args.size() - 1, QStringLiteral("-f"));
        args.insert(args.size() - 1, QStringLiteral("mov"));
    }
    return args;
}

QStringList FFmpegRunner::pcm_mp4_trial_args()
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

QString FFmpegRunner::_program_file() const
{
    const QString found = _ffmpeg_path.contains(u'/')
                              ? _ffmpeg_path
                              : QStandardPaths::findExecutable(_ffmpeg_path);
    const QFileInfo info(found);
    return info.canonicalFilePath() + u'@'
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void FFmpegRunner::_probe_pcm_mp4(const QString &program, const QStringList &args)
{
    // Older ffmpeg builds refuse PCM audio in an .mp4 ("codec not currently supported in
    // container") but write it in the QuickTime layout of the same family, which players and
    // editors open as the .mp4 it is named. A tiny silent trial tells which kind this one is.
    _probe = new QProcess(this);
    _probe->setStandardInputFile(QProcess::nullDevice());
    _probe->setStandardOutputFile(QProcess::nullDevice());
    _probe->setStandardErrorFile(QProcess::nullDevice());
    const auto decided = [this, program, args](bool supported) {
        if (!program.startsWith(u'@'))
            pcm_mp4_support().insert(program, supported);
        _probe->deleteLater();
        if (_cancel_requested) // from the event loop, so done_cb may delete this runner
            QMetaObject::invokeMethod(
                this, [this] { _finish(false); }, Qt::QueuedConnection);
        else
            _start_child(as_run(args, supported));
    };
    connect(_probe, &QProcess::finished, this, [decided](int code, QProcess::ExitStatus status) {
        decided(status == QProcess::NormalExit && code == 0);
    });
    connect(_probe, &QProcess::errorOccurred, this, [decided](QProcess::ProcessError error) {
        // A program that can't start fails the job itself, with its own error line.
        if (error == QProcess::FailedToStart)
            decided(true);
    });
    _probe->start(_ffmpeg_path, pcm_mp4_trial_args());
}

void FFmpegRunner::run(const QStringList &args, LogCb log_cb, DoneCb done_cb)
{
    if (_started)
        return;
    _started = true;
    _log_cb = std::move(log_cb);
    _done_cb = std::move(done_cb);

    if (_cancel_requested) {
        QMetaObject::invokeMethod(
            this, [this] { _finish(false); }, Qt::QueuedConnection);
        return;
    }
    if (_pcm_into_mp4(args)) {
        const QString program = _program_file();
        const auto known = pcm_mp4_support().constFind(program);
        if (known == pcm_mp4_support().cend()) {
            _probe_pcm_mp4(program, args);
            return;
        }
        _start_child(as_run(args, *known));
        return;
    }
    _start_child(args);
}

void FFmpegRunner::_start_child(const QStringList &args)
{
    _process = new QProcess(this);
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    _process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *cpa) {
        cpa->flags |= 0x08000000; // CREATE_NO_WINDOW
    });
#endif
#ifdef Q_OS_LINUX
    // Should the program itself be killed, the encoder goes with it rather than run on unseen.
    _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    connect(_process, &QProcess::readyReadStandardOutput, this, &FFmpegRunner::_on_output);
    connect(_process, &QProcess::finished, this, &FFmpegRunner::_on_finished);
    connect(_process, &QProcess::errorOccurred, this, &FFmpegRunner::_on_error);
    _process->start(_ffmpeg_path, args);
}

void FFmpegRunner::cancel()
{
    if (_done)
        return;
    _cancel_requested = true;
    if (!_process || _process->state() == QProcess::NotRunning)
        return;
    _process->terminate();
    // A child that ignores the termination signal must not outlive the job.
    if (!_kill_timer) {
        _kill_timer = new QTimer(this);
        _kill_timer->setSingleShot(true);
        connect(_kill_timer, &QTimer::timeout, this, [this] {
            if (_process && _process->state() != QProcess::NotRunning)
                _process->kill();
        });
        _kill_timer->start(KILL_GRACE_MS);
    }
}

bool FFmpegRunner::is_available() const
{
    if (_ffmpeg_path.contains(u'/') || QDir::isAbsolutePath(_ffmpeg_path)) {
        const QFileInfo info(_ffmpeg_path);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(_ffmpeg_path).isEmpty();
}

void FFmpegRunner::_log(const QString &line)
{
    if (_log_cb)
        _log_cb(line);
}

void FFmpegRunner::_on_output()
{
    _lines.feed(_process->readAllStandardOutput(), [this](const QString &line) { _log(line); });
}

void FFmpegRunner::_on_finished(int exit_code, QProcess::ExitStatus status)
{
    _on_output();
    _lines.finish([this](const QString &line) { _log(line); });
    // A stopped job is a failed job, even when the tool exits cleanly on the signal.
    const bool ok = status == QProcess::NormalExit && exit_code == 0 && !_cancel_requested;
    // Called later from the event loop, so done_cb may safely delete this runner.
    QMetaObject::invokeMethod(
        this, [this, ok] { _finish(ok); }, Qt::QueuedConnection);
}

void FFmpegRunner::_on_error(QProcess::ProcessError error)
{
    // Every other error is followed by finished(), which reports the end.
    if (error != QProcess::FailedToStart)
        return;
    const QString line = QStringLiteral("[ERROR] ") + _process->errorString();
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            _log(line);
            _finish(false);
        },
        Qt::QueuedConnection);
}

void FFmpegRunner::_finish(bool ok)
{
    if (_done)
        return;
    _done = true;
    if (_kill_timer)
        _kill_timer->stop();
    if (_done_cb)
        _done_cb(ok);
}

QString FFmpegRunner::probe(const QString &file_path, const QString &ffprobe_path, int timeout_ms)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // An absolute path can't be taken for an option or a protocol.
    const QString path = file_path.isEmpty() ? file_path : QFileInfo(file_path).absoluteFilePath();
    process.start(_resolve_ffmpeg(ffprobe_path),
                  {QStringLiteral("-v"),
                   QStringLiteral("quiet"),
                   QStringLiteral("-print_format"),
                   QStringLiteral("json"),
                   QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"),
                   path});
    if (!process.waitForStarted(timeout_ms))
        return QStringLiteral("ffprobe error: ") + process.errorString();
    if (!process.waitForFinished(timeout_ms)) {
        const QString error = process.errorString();
        process.kill();
        process.waitForFinished(KILL_GRACE_MS);
        return QStringLiteral("ffprobe error: ") + error;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return out.isEmpty() ? QString::fromLocal8Bit(process.readAllStandardError()) : out;
}
