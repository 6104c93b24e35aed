#pragma once

#include "core/jobs/child_process.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <functional>

// One ffmpeg child on the UI event loop, its output cut into lines; and ffprobe's report read
// the same way.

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
            if (m_partial.isEmpty()) {
                emitLine(QByteArrayView(chunk).sliced(start, i - start), sink);
            } else {
                m_partial.append(QByteArrayView(chunk).sliced(start, i - start));
                emitLine(m_partial, sink);
                m_partial.clear();
            }
            start = i + 1;
        }
        m_partial.append(QByteArrayView(chunk).sliced(start));
    }

    // The last line when the stream ended without a line break.
    template<typename Emit>
    void finish(Emit &&sink)
    {
        emitLine(m_partial, sink);
        m_partial.clear();
    }

private:
    template<typename Emit>
    static void emitLine(QByteArrayView bytes, Emit &sink)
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

    QByteArray m_partial;
};

// Runs one ffmpeg job as a child process on the UI event loop. The program is the one that
// toolProgram() finds for the configured path. The argument list runs as given, except that an
// ffmpeg too old to put PCM audio into the MP4 layout is told to write such an .mp4 in the
// QuickTime layout. Every output line goes to logCb as it arrives; doneCb follows exactly once,
// after the last line, with success (exit status 0 and not cancelled). Both are called on the
// thread that owns the runner, never from inside run(). doneCb may delete the runner; logCb
// must not. Destroying a runner stops its child without calling back.
class FFmpegRunner : public QObject
{
    Q_OBJECT
public:
    using LogCb = std::function<void(const QString &)>;
    using DoneCb = std::function<void(bool)>;

    static constexpr int PROBE_TIMEOUT_MS = 15000;

    explicit FFmpegRunner(const QString &ffmpegPath = QStringLiteral("ffmpeg"),
                          QObject *parent = nullptr);
    ~FFmpegRunner() override;

    QString ffmpegPath() const { return m_ffmpegPath; }

    // Starts the job and returns at once. A runner serves one job.
    void run(const QStringList &args, LogCb logCb = {}, DoneCb doneCb = {});
    // Stops the job; its end still comes through doneCb, as a failure. A cancel before
    // run is remembered, and the child is then never started.
    void cancel();
    bool isAvailable() const;

    // ffprobe's arguments for a JSON report of a file's streams and format.
    static QStringList probeArgs(const QString &filePath);
    // ffprobe's JSON report on one file, or its error text, or "ffprobe error: {e}". Gives up
    // (an error) once *stop turns true.
    static QString probe(const QString &filePath,
                         const QString &ffprobePath = QStringLiteral("ffprobe"),
                         int timeoutMs = PROBE_TIMEOUT_MS,
                         const std::atomic<bool> *stop = nullptr);

    // Whether each ffmpeg program (by file and date) writes PCM audio into the MP4 layout.
    static QHash<QString, bool> &pcmMp4Support();
    // The silent trial that tells whether an ffmpeg takes PCM audio in the MP4 layout.
    static QStringList pcmMp4TrialArgs();
    // The argument list as it is run by an ffmpeg that does or doesn't take PCM in MP4.
    static QStringList asRun(QStringList args, bool takesPcmInMp4);

private:
    static bool pcmIntoMp4(const QStringList &args);
    QString programFile() const;
    void probePcmMp4(const QString &program, const QStringList &args);
    void startChild(const QStringList &args);
    void log(const QString &line);
    void onOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void finish(bool ok);

    QString m_ffmpegPath;
    QProcess *m_process = nullptr;
    QPointer<QProcess> m_probe;
    LineSplitter m_lines;
    LogCb m_logCb;
    DoneCb m_doneCb;
    bool m_started = false;
    bool m_cancelRequested = false;
    bool m_done = false;
};
