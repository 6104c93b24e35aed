#pragma once

#include "media_probe.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Media files read many to a process: the program's own reader (kettlereel-reader, on
// libavformat) runs as a few children that each read file after file, so a batch pays for one
// process start, not one per file. ffprobe, one process per file, stands in where there is no
// matching reader.

// Reads media files on the owner's thread without blocking it. Each answer comes through its
// callback, later, in the order the reads end (not always the order asked). A child that
// crashes on a file gives that file an error and another child reads the rest; one that hangs
// on a file is killed after FFmpegRunner::PROBE_TIMEOUT_MS. Children left idle go after a
// minute. Destroying the reader kills its children and drops every callback, without waiting.
class MediaReader : public QObject
{
    Q_OBJECT
public:
    // How many children read side by side, and how many paths each is handed ahead of its
    // answers so it never waits for the next.
    static constexpr int CHILDREN = 2;
    static constexpr int AHEAD = 4;
    // How long an idle child is kept for the next read: longer than most encodes, so a batch's
    // output checks don't each start a reader (a batch tab lets it go at its end).
    static constexpr int IDLE_MS = 60000;
    // How long a turn of the event loop may spend on answers.
    static constexpr int SLICE_MS = 8;

    using Done = std::function<void(const MediaInfo &)>;

    // `ffprobeConfigured` as the preferences hold it.
    explicit MediaReader(const QString &ffprobeConfigured, QObject *parent = nullptr);
    ~MediaReader() override;

    const QString &ffprobeConfigured() const { return m_ffprobe; }
    // Whether the files are read by the program's own reader (else by ffprobe).
    bool usesReader() const { return !m_program.isEmpty(); }

    void read(const QString &path, Done done);
    // Starts a child now, if none runs, so that the first read doesn't wait for the process
    // to start (a join's output check, while the join runs).
    void prepare();
    // Drops every read not answered yet; their callbacks never run.
    void clear();

private:
    struct Request
    {
        QString path;
        Done done;
    };
    struct Child
    {
        QProcess *process = nullptr;
        QList<Request> handed; // paths written to it and not yet answered, in order
        QByteArray buffer;     // its output after the last whole line
        QTimer watchdog;       // runs while it owes an answer
        bool ended = false;    // it has gone; what it wrote is still being answered
    };
    using ChildPtr = std::shared_ptr<Child>;
    struct Fallback;

    void dispatch();
    // Dispatches from the event loop, once however many ask before it comes.
    void queueDispatch();
    ChildPtr startChild();
    void hand(const ChildPtr &child, Request request);
    // Answers the child's whole lines, a slice of the event loop's time at a time.
    void drain(const ChildPtr &child);
    // The child has ended or is given up: the file it was reading fails with `why`, the rest
    // go back to the queue.
    void lose(const ChildPtr &child, const QString &why);
    void answer(Request &request, const MediaInfo &info);
    void readWithFfprobe(Request request);
    void stopIdle();

    QString m_ffprobe;
    QString m_program;
    QQueue<Request> m_queue;
    QList<ChildPtr> m_children;
    QTimer m_idle;
    int m_ffprobeRunning = 0;
    bool m_dispatchQueued = false;
    // Raised when the reads under way no longer matter: the ffprobe fallback stops.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    // Bumped by clear(): answers of an earlier generation are dropped.
    quint64 m_generation = 0;
};

// Reads a list of files and hands the reports back in the order of the paths. Destroying the
// prober, or abandoning it, stops the reads under way at once.
class MediaProber : public QObject
{
    Q_OBJECT
public:
    explicit MediaProber(const QString &ffprobePath, QObject *parent = nullptr);

    // Starts reading; a prober serves one list.
    void start(const QStringList &paths);
    // Starts no more reads and says nothing more; the prober deletes itself.
    void abandon();
    // The reports so far, in path order.
    const QList<MediaInfo> &reports() const { return m_reports; }
    qsizetype total() const { return m_total; }

signals:
    void probed(int index, const MediaInfo &info);
    void finished();

private:
    void onRead(int index, const MediaInfo &info);

    MediaReader *m_reader;
    QList<std::optional<MediaInfo>> m_pending;
    QList<MediaInfo> m_reports;
    qsizetype m_total = 0;
};
