#include "ffmpeg_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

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
    if (_process) {
        _process->disconnect(this);
        if (_process->state() != QProcess::NotRunning) {
            _process->kill();
            _process->waitForFinished(KILL_GRACE_MS);
        }
    }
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

    _process = new QProcess(this);
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    _process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *cpa) {
        cpa->flags |= 0x08000000; // CREATE_NO_WINDOW
    });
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
