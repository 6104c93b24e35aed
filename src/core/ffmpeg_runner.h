#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <functional>

class QTimer;

// The folder of a packaged build that carries ffmpeg and ffprobe: the executable's own folder
// in a build configured with KETTLEREEL_PACKAGED, empty otherwise.
QString bundle_dir();

// What to start for a configured tool: the bundle's copy when there is one, else the bare
// program name for the search path. Only the base name of the configured text counts.
QString _resolve_ffmpeg(const QString &name = QStringLiteral("ffmpeg"));
QString _resolve_ffmpeg(const QString &name, const QString &bundle);

// Cuts a byte stream into text lines at "\n", "\r\n" or a lone "\r", keeping a partial line
// between chunks. Trailing white space is removed and empty lines are dropped; bytes that do
// not decode become replacement characters.
class LineSplitter
{
public:
    template<typename Emit>
    void feed(const QByteArray &chunk, Emit &&sink)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const char c = chunk.at(i);
            if (c != '\n' && c != '\r')
                continue;
            if (_partial.isEmpty()) {
                emit_line(QByteArrayView(chunk).sliced(start, i - start), sink);
            } else {
                _partial.append(QByteArrayView(chunk).sliced(start, i - start));
                emit_line(_partial, sink);
                _partial.clear();
            }
            start = i + 1;
        }
        _partial.append(QByteArrayView(chunk).sliced(start));
    }

    // The last line when the stream ended without a line break.
    template<typename Emit>
    void finish(Emit &&sink)
    {
        emit_line(_partial, sink);
        _partial.clear();
    }

private:
    template<typename Emit>
    static void emit_line(QByteArrayView bytes, Emit &sink)
    {
        QString line = QString::fromLocal8Bit(bytes);
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        if (end > 0) {
            line.truncate(end);
            sink(line);
        }
    }

    QByteArray _partial;
};

// Runs one ffmpeg job as a child process on the UI event loop. The argument list runs as given,
// except that an ffmpeg too old to put PCM audio into the MP4 layout is told to write such an
// .mp4 in the QuickTime layout. Every output line goes to log_cb as it arrives; done_cb follows exactly once, after the last line, with success
// (exit status 0 and not cancelled). Both are called on the thread that owns the runner,
// never from inside run(). done_cb may delete the runner; log_cb must not. Destroying a
// runner stops its child without calling back.
class FFmpegRunner : public QObject
{
    Q_OBJECT
public:
    using LogCb = std::function<void(const QString &)>;
    using DoneCb = std::function<void(bool)>;

    // How long a child may take to stop after the termination signal before it is killed.
    static constexpr int KILL_GRACE_MS = 3000;
    static constexpr int PROBE_TIMEOUT_MS = 15000;

    explicit FFmpegRunner(const QString &ffmpeg_path = QStringLiteral("ffmpeg"),
                          QObject *parent = nullptr);
    ~FFmpegRunner() override;

    QString ffmpeg_path() const { return _ffmpeg_path; }

    // Starts the job and returns at once. A runner serves one job.
    void run(const QStringList &args, LogCb log_cb = {}, DoneCb done_cb = {});
    // Stops the job; its end still comes through done_cb, as a failure. A cancel before
    // run is remembered, and the child is then never started.
    void cancel();
    bool is_available() const;

    // ffprobe's JSON report on one file, or its error text, or "ffprobe error: {e}".
    static QString probe(const QString &file_path,
                         const QString &ffprobe_path = QStringLiteral("ffprobe"),
                         int timeout_ms = PROBE_TIMEOUT_MS);

    // Whether each ffmpeg program (by file and date) writes PCM audio into the MP4 layout.
    static QHash<QString, bool> &pcm_mp4_support();
    // The silent trial that tells whether an ffmpeg takes PCM audio in the MP4 layout.
    static QStringList pcm_mp4_trial_args();
    // The argument list as it is run by an ffmpeg that does or doesn't take PCM in MP4.
    static QStringList as_run(QStringList args, bool takes_pcm_in_mp4);

private:
    static bool _pcm_into_mp4(const QStringList &args);
    QString _program_file() const;
    void _probe_pcm_mp4(const QString &program, const QStringList &args);
    void _start_child(const QStringList &args);
    void _log(const QString &line);
    void _on_output();
    void _on_finished(int exit_code, QProcess::ExitStatus status);
    void _on_error(QProcess::ProcessError error);
    void _finish(bool ok);

    QString _ffmpeg_path;
    QProcess *_process = nullptr;
    QPointer<QProcess> _probe;
    QTimer *_kill_timer = nullptr;
    LineSplitter _lines;
    LogCb _log_cb;
    DoneCb _done_cb;
    bool _started = false;
    bool _cancel_requested = false;
    bool _done = false;
};
