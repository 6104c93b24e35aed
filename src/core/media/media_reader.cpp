// The reader program's children, many files each, and ffprobe where there is no reader.
#include "media_reader.h"

#include "core/jobs/child_process.h"
#include "ffmpeg_runner.h"
#include "tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// How many ffprobe processes read side by side when there is no reader: ffprobe mostly waits
// on the disk and on its own start, so a few at once pay off even on two cores.
constexpr int FFPROBE_AT_ONCE = 4;

// ffprobe's threads, shared by every reader. Never destroyed: a probe still stopping at exit
// is no reason to wait.
QThreadPool *ffprobePool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(FFPROBE_AT_ONCE);
        return made;
    }();
    return pool;
}

} // namespace

// ---- MediaReader ---------------------------------------------------------------------------

MediaReader::MediaReader(const QString &ffprobeConfigured, QObject *parent)
    : QObject(parent)
    , m_ffprobe(ffprobeConfigured)
    , m_program(readerProgram(ffprobeConfigured))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(IDLE_MS);
    connect(&m_idle, &QTimer::timeout, this, &MediaReader::stopIdle);
}

MediaReader::~MediaReader()
{
    *m_stop = true;
    for (const ChildPtr &child : std::as_const(m_children))
        killChild(child->process);
}

void MediaReader::read(const QString &path, Done done)
{
    m_queue.enqueue({path, std::move(done)});
    // Answered from the event loop, never inside read(), so a caller's loop over many files
    // sees no answer before it ends; one dispatch serves them all.
    queueDispatch();
}

void MediaReader::clear()
{
    ++m_generation;
    m_queue.clear();
    // Children that owe answers are given up: what they read no longer matters.
    for (const ChildPtr &child : std::exchange(m_children, {})) {
        if (killChild(child->process))
            child->process->deleteLater();
    }
    *m_stop = true;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_ffprobeRunning = 0;
}

void MediaReader::dispatch()
{
    m_dispatchQueued = false;
    if (m_program.isEmpty()) {
        while (!m_queue.isEmpty() && m_ffprobeRunning < FFPROBE_AT_ONCE)
            readWithFfprobe(m_queue.dequeue());
        return;
    }
    while (!m_queue.isEmpty()) {
        // The child owing the fewest answers takes the next path; a new one starts while
        // there are fewer than CHILDREN and every one has work.
        ChildPtr least;
        qsizetype running = 0;
        for (const ChildPtr &child : std::as_const(m_children)) {
            if (child->ended)
                continue;
            ++running;
            if (!least || child->handed.size() < least->handed.size())
                least = child;
        }
        if (!least || (!least->handed.isEmpty() && running < CHILDREN))
            least = startChild();
        if (!least) {
            // The reader can't start here: ffprobe reads instead, from now on.
            m_program.clear();
            dispatch();
            return;
        }
        if (least->handed.size() >= AHEAD)
            return;
        hand(least, m_queue.dequeue());
    }
}

void MediaReader::prepare()
{
    if (m_program.isEmpty()
        || std::any_of(m_children.cbegin(), m_children.cend(), [](const ChildPtr &child) {
               return !child->ended;
           }))
        return;
    if (startChild())
        m_idle.start();
}

MediaReader::ChildPtr MediaReader::startChild()
{
    auto child = std::make_shared<Child>();
    child->process = new QProcess(this);
    child->process->setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(child->process);
    child->process->start(m_program, {});
    if (!child->process->waitForStarted()) {
        child->process->deleteLater();
        return nullptr;
    }
    const std::weak_ptr<Child> weak = child;
    connect(child->process, &QProcess::readyReadStandardOutput, this, [this, weak] {
        if (const ChildPtr live = weak.lock())
            drain(live);
    });
    connect(child->process, &QProcess::finished, this, [this, weak] {
        const ChildPtr live = weak.lock();
        if (!live)
            return;
        // What it wrote before it went counts; the file it was on when it went fails.
        live->ended = true;
        live->buffer += live->process->readAllStandardOutput();
        drain(live);
        if (m_children.contains(live))
            lose(live, QStringLiteral("reading it stopped the reader; the file may be damaged"));
    });
    child->watchdog.setSingleShot(true);
    child->watchdog.setInterval(FFmpegRunner::PROBE_TIMEOUT_MS);
    connect(&child->watchdog, &QTimer::timeout, this, [this, weak] {
        if (const ChildPtr live = weak.lock(); live && m_children.contains(live))
            lose(live, QStringLiteral("reading it took too long"));
    });
    m_children.append(child);
    return child;
}

void MediaReader::hand(const ChildPtr &child, Request request)
{
    m_idle.stop();
    QByteArray path = QFile::encodeName(QFileInfo(request.path).absoluteFilePath());
    path.append('\0');
    child->process->write(path);
    if (child->handed.isEmpty())
        child->watchdog.start();
    child->handed.append(std::move(request));
}

void MediaReader::drain(const ChildPtr &child)
{
    child->buffer += child->process->readAllStandardOutput();
    const QPointer<MediaReader> self(this);
    const quint64 generation = m_generation;
    QElapsedTimer slice;
    slice.start();
    qsizetype from = 0;
    for (qsizetype end; (end = child->buffer.indexOf('\n', from)) >= 0; from = end + 1) {
        if (child->handed.isEmpty())
            break; // a line nobody asked for: the child is out of step, and is lost below
        Request request = child->handed.takeFirst();
        child->watchdog.start();
        answer(request, parseProbeReport(child->buffer.mid(from, end - from)));
        if (!self || generation != m_generation)
            return;
        if (slice.hasExpired(SLICE_MS)) {
            child->buffer.remove(0, end + 1);
            QTimer::singleShot(0, this, [this, weak = std::weak_ptr<Child>(child)] {
                if (const ChildPtr live = weak.lock(); live && m_children.contains(live))
                    drain(live);
            });
            return;
        }
    }
    child->buffer.remove(0, from);
    if (child->handed.isEmpty()) {
        child->watchdog.stop();
        if (!child->buffer.isEmpty()) {
            lose(child, {});
            return;
        }
    }
    dispatch();
    if (m_queue.isEmpty()
        && std::all_of(m_children.begin(), m_children.end(), [](const ChildPtr &each) {
               return each->handed.isEmpty();
           }))
        m_idle.start();
}

void MediaReader::lose(const ChildPtr &child, const QString &why)
{
    m_children.removeOne(child);
    child->watchdog.stop();
    QList<Request> handed = std::exchange(child->handed, {});
    if (killChild(child->process))
        child->process->deleteLater();
    // The rest go first, in their order, to the next child.
    for (qsizetype i = handed.size() - 1; i >= (why.isEmpty() ? 0 : 1); --i)
        m_queue.prepend(std::move(handed[i]));
    if (!why.isEmpty() && !handed.isEmpty()) {
        MediaInfo info;
        info.error = why;
        const QPointer<MediaReader> self(this);
        const quint64 generation = m_generation;
        answer(handed.first(), info);
        if (!self || generation != m_generation)
            return;
    }
    queueDispatch();
}

void MediaReader::queueDispatch()
{
    if (!std::exchange(m_dispatchQueued, true))
        QMetaObject::invokeMethod(this, &MediaReader::dispatch, Qt::QueuedConnection);
}

void MediaReader::answer(Request &request, const MediaInfo &info)
{
    const Done done = std::move(request.done);
    if (done)
        done(info);
}

void MediaReader::readWithFfprobe(Request request)
{
    ++m_ffprobeRunning;
    const QString path = request.path;
    auto *watcher = new QFutureWatcher<MediaInfo>(this);
    const quint64 generation = m_generation;
    connect(watcher,
            &QFutureWatcherBase::finished,
            this,
            [this, watcher, generation, request = std::move(request)]() mutable {
                watcher->deleteLater();
                if (generation != m_generation)
                    return;
                --m_ffprobeRunning;
                const QPointer<MediaReader> self(this);
                answer(request, watcher->result());
                if (self && generation == m_generation)
                    dispatch();
            });
    watcher->setFuture(QtConcurrent::run(ffprobePool(), [path, ffprobe = m_ffprobe, stop = m_stop] {
        return probeMedia(path, ffprobe, stop.get());
    }));
}

void MediaReader::stopIdle()
{
    for (const ChildPtr &child : std::exchange(m_children, {})) {
        if (killChild(child->process))
            child->process->deleteLater();
    }
}

// ---- MediaProber ---------------------------------------------------------------------------

MediaProber::MediaProber(const QString &ffprobePath, QObject *parent)
    : QObject(parent)
    , m_reader(new MediaReader(ffprobePath, this))
{}

void MediaProber::start(const QStringList &paths)
{
    m_total = paths.size();
    m_pending.resize(paths.size());
    if (paths.isEmpty()) {
        QMetaObject::invokeMethod(this, &MediaProber::finished, Qt::QueuedConnection);
        return;
    }
    for (qsizetype i = 0; i < paths.size(); ++i)
        m_reader->read(paths.at(i), [this, i](const MediaInfo &info) { onRead(int(i), info); });
}

void MediaProber::abandon()
{
    disconnect(this, &MediaProber::probed, nullptr, nullptr);
    disconnect(this, &MediaProber::finished, nullptr, nullptr);
    m_reader->clear();
    deleteLater();
}

void MediaProber::onRead(int index, const MediaInfo &info)
{
    m_pending[index] = info;
    const QPointer<MediaProber> self(this);
    while (m_reports.size() < m_pending.size() && m_pending.at(m_reports.size())) {
        m_reports.append(*m_pending.at(m_reports.size()));
        m_pending[m_reports.size() - 1].reset();
        emit probed(int(m_reports.size() - 1), m_reports.last());
        if (!self)
            return;
    }
    if (m_reports.size() == m_total)
        emit finished();
}
