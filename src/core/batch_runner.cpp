#include "batch_runner.h"

#include "job.h"
#include "progress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

struct BatchRunner::Run
{
    quint64 batch = 0;
    QString source;
    PendingOutput output;
    Job *job = nullptr;
    bool reportsProgress = true;
    bool keepUnsaved = false;
    QElapsedTimer clock;
};

BatchRunner::BatchRunner(QObject *parent)
    : QObject(parent)
    , m_pool(new QThreadPool)
{
    // One photo at a time, as the rest of the batch: a tab converts its sources in order.
    m_pool->setMaxThreadCount(1);
}

BatchRunner::~BatchRunner()
{
    for (const RunPtr &run : std::as_const(m_live)) {
        // Deleting a job stops its child, or tells its conversion to remove what it wrote.
        delete run->job;
        run->job = nullptr;
        run->output.discard();
    }
    // A photo can't be stopped half-way: give one still running a moment to finish and tidy
    // up. One that takes longer is left to end with the program (a pool's own destructor
    // would wait for it without limit).
    if (m_pool->waitForDone(PHOTO_WAIT_MS))
        delete m_pool;
}

void BatchRunner::start(const QStringList &sources, const BatchSettings &settings)
{
    ++m_batch;
    m_settings = settings;
    m_queue = sources;
    m_running = true;
    m_cancelled = false;
    m_files = int(sources.size());
    m_done = 0;
    m_failed = 0;
    m_estimateSeconds = 0;
    m_estimated = 0;
    m_current.reset();
    m_claimed.clear();
    m_sourceIds = settings.sourceIds ? *settings.sourceIds : fileIds(sources);
    processNext();
}

void BatchRunner::cancel()
{
    m_cancelled = true;
    m_running = false;
    m_queue.clear();
    if (m_current && m_current->job)
        m_current->job->cancel();
}

void BatchRunner::processNext()
{
    if (m_queue.isEmpty() || !m_running) {
        complete();
        return;
    }
    const QString source = m_queue.takeFirst();
    QString wanted;
    const QString out = resolveOutput(source, &wanted);
    if (out.isEmpty())
        return;

    auto run = std::make_shared<Run>();
    run->batch = m_batch;
    run->source = source;
    run->keepUnsaved = m_settings.keepUnsaved;
    QString error;
    if (!run->output.reserve(out, &error, m_settings.tempExtension)) {
        failSource(source,
                   QStringLiteral("could not write in %1 (%2).")
                       .arg(QFileInfo(out).absolutePath(), error));
        return;
    }
    Job *job = m_settings.makeJob(QFileInfo(source).absoluteFilePath(),
                                  QFileInfo(run->output.tempPath()).absoluteFilePath());
    job->setParent(this);
    run->job = job;
    run->reportsProgress = job->reportsProgress();
    const std::weak_ptr<Run> weak = run;
    // A stopped job of an earlier batch stays out of the new batch's log.
    connect(job, &Job::logLine, this, [this, weak](const QString &line) {
        const RunPtr live = weak.lock();
        if (live && live->batch == m_batch)
            emit logLine(line);
    });
    connect(job, &Job::progressed, this, [this, weak] {
        const RunPtr live = weak.lock();
        if (live && live == m_current)
            emit progressed();
    });
    connect(job, &Job::finished, this, [this, run](bool ok) { onJobFinished(run, ok); });
    m_current = run;
    m_live.append(run);
    run->clock.start();
    // Said once the job is the current one, so what the tab shows then counts it.
    emit jobStarted(source, out, wanted);
    job->start();
}

QString BatchRunner::resolveOutput(const QString &source, QString *wanted)
{
    const QString folder = outputFolder(m_settings.rule, m_settings.outputFolder(), source);
    QString error;
    if (!ensureFolder(folder, &error)) {
        failSource(source,
                   QStringLiteral("could not create the output folder %1 (%2).").arg(folder, error));
        return {};
    }
    // A source given as a bare file name lives in the working folder.
    emit outputFolderChosen(folder.isEmpty() ? QDir::currentPath() : folder);
    QString name = m_settings.outputName(source);

    // Outputs are told apart by their real folder, so two spellings of one folder are one.
    const QString realFolder = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder)
                                   .canonicalFilePath();
    const auto isSource = [this, &folder](const QString &file) {
        FileId id;
        return fileId(joinPath(folder, file), &id) && m_sourceIds.contains(id);
    };
    if (m_claimed.contains(joinPath(realFolder, name))) {
        // Two sources of one batch with the same output name (a.mov, a.mp4) both survive.
        const QString stem = fileStem(name);
        const QString extension = name.mid(stem.size());
        QString variant;
        for (int n = 2;; ++n) {
            variant = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
            if (!m_claimed.contains(joinPath(realFolder, variant)) && !isSource(variant))
                break;
        }
        *wanted = name;
        name = variant;
    }
    const QString out = joinPath(folder, name);
    // Never write over a source of this batch, whatever path leads to it.
    if (isSource(name)) {
        failSource(source,
                   QStringLiteral("not converted: its output %1 is a source file of this batch, "
                                  "and source files are never replaced.")
                       .arg(out));
        return {};
    }
    m_claimed.insert(joinPath(realFolder, name));
    return out;
}

void BatchRunner::failSource(const QString &source, const QString &why)
{
    ++m_failed;
    emit sourceFailed(source, why);
    // Go on from the event loop, so a long run of failing sources never nests calls.
    const quint64 batch = m_batch;
    QTimer::singleShot(0, this, [this, batch] {
        if (batch == m_batch && m_running)
            processNext();
    });
}

void BatchRunner::onJobFinished(const RunPtr &run, bool ok)
{
    if (!run->job)
        return;
    run->job->deleteLater();
    run->job = nullptr;
    m_live.removeOne(run);

    JobOutcome outcome{run->source, run->output.finalPath(), ok, {}, {}};
    if (ok)
        outcome.ok = run->output.commit(&outcome.saveError);
    const bool current = run->batch == m_batch;
    if (current && !outcome.saveError.isEmpty() && run->keepUnsaved)
        outcome.keptAt = run->output.tempPath();
    else
        run->output.discard();
    // The end of a job from an earlier batch changes nothing in the batch now running.
    if (!current)
        return;
    if (m_current == run)
        m_current.reset();
    if (!run->reportsProgress) {
        m_estimateSeconds += run->clock.elapsed() / 1000.0;
        ++m_estimated;
    }
    if (outcome.ok)
        ++m_done;
    else
        ++m_failed;
    emit jobEnded(outcome);
    processNext();
}

void BatchRunner::complete()
{
    m_running = false;
    emit finished();
}

QString BatchRunner::progressText() const
{
    std::optional<double> fraction;
    std::optional<double> remaining;
    if (m_current && m_current->job) {
        const double elapsed = m_current->clock.elapsed() / 1000.0;
        if (m_current->reportsProgress) {
            fraction = m_current->job->fraction();
            remaining = m_current->job->remaining(elapsed);
        } else if (m_estimated > 0) {
            // These jobs take about as long as the ones before them.
            const double average = m_estimateSeconds / m_estimated;
            remaining = average * m_queue.size() + std::max(0.0, average - elapsed);
        }
    }
    // The file under way is the last one taken from the queue.
    return ::progressText(m_files - int(m_queue.size()), m_files, fraction, remaining);
}
