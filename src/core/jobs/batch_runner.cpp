// The batch lifecycle: queue, outputs, jobs side by side, results in source order.
#include "batch_runner.h"

#include "core/files/names.h"
#include "core/files/output_record.h"
#include "core/files/pending_output.h"
#include "job.h"
#include "progress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>

#include <algorithm>
#include <utility>

struct BatchRunner::Run
{
    quint64 batch = 0;
    int index = 0; // its place among the batch's sources
    QString source;
    QString folder;       // where the output goes, as chosen
    QString wanted;       // the name another source took first, if any
    QString failure;      // why no job could run for the source
    QString skipped;      // the output done before, when the source is skipped for it
    QByteArray recipeKey; // what its output is made with; empty: not recorded
    PendingOutput output;
    Job *job = nullptr;
    bool reportsProgress = true;
    bool keepUnsaved = false;
    bool presented = false;
    bool ended = false;
    bool ok = false;
    // Lines of a job that runs ahead of its turn.
    QStringList lines;
    QElapsedTimer clock;
};

BatchRunner::BatchRunner(QObject *parent)
    : QObject(parent)
    , m_pool(new QThreadPool)
{
    // The batch's `parallel` sets it at each start.
    m_pool->setMaxThreadCount(1);
}

BatchRunner::~BatchRunner()
{
    for (const RunPtr &run : std::as_const(m_pipeline))
        abandon(run.get());
    for (const RunPtr &run : std::as_const(m_live))
        abandon(run.get());
    // A photo given up stops at its next stage or within its save: give one still running a
    // moment to stop and tidy up. One that takes longer (a RAW still decoding) is left to end
    // with the program, and the journal of temporary files keeps its file for the next start
    // (a pool's own destructor would wait for it without limit).
    if (m_pool->waitForDone(PHOTO_WAIT_MS))
        delete m_pool;
}

// Deleting a job stops its child, or tells its conversion to remove what it wrote.
void BatchRunner::abandon(Run *run)
{
    delete run->job;
    run->job = nullptr;
    run->output.discard();
}

void BatchRunner::start(const QStringList &sources, const BatchSettings &settings)
{
    dropWaitingRuns();
    ++m_batch;
    m_settings = settings;
    m_pool->setMaxThreadCount(std::max(1, settings.parallel));
    m_queue = sources;
    m_running = true;
    m_open = true;
    m_cancelled = false;
    m_files = int(sources.size());
    m_done = 0;
    m_failed = 0;
    m_skipped = 0;
    m_stopped = 0;
    m_sourceBytes = 0;
    m_outputBytes = 0;
    m_reported = 0;
    m_estimated = 0;
    m_lastEstimatedEndMs = 0;
    m_items.clear();
    m_lengthKnown.clear();
    m_indexOf.clear();
    if (!settings.lengths.isEmpty() || settings.lengthsToCome) {
        for (const QString &source : sources) {
            BatchItem item;
            item.length = settings.lengths.value(source);
            m_items.append(item);
            if (settings.lengthsToCome) {
                m_lengthKnown.append(settings.lengths.contains(source));
                m_indexOf.insert(source, int(m_indexOf.size()));
            }
        }
    }
    m_clock.start();
    m_current.reset();
    m_pipeline.clear();
    m_claimed.clear();
    m_sourceIds = settings.sourceIds ? *settings.sourceIds : fileIds(sources);
    pump();
}

void BatchRunner::sourceRead(const QString &source, std::optional<double> length)
{
    const auto found = m_indexOf.constFind(source);
    if (found == m_indexOf.constEnd() || m_lengthKnown.at(*found))
        return;
    m_lengthKnown[*found] = true;
    m_items[*found].length = length;
    // The source the queue waits on may start now.
    if (m_running && !m_queue.isEmpty() && *found == m_files - m_queue.size())
        pump();
}

void BatchRunner::cancel()
{
    m_cancelled = true;
    m_running = false;
    m_queue.clear();
    dropWaitingRuns();
    if (m_current && m_current->job)
        m_current->job->cancel();
    else if (m_open && m_pipeline.isEmpty()) {
        // Nothing runs while the next source is read: the batch ends from the event loop, as
        // it does when a stopped job ends.
        QTimer::singleShot(0, this, [this, batch = m_batch] {
            if (batch == m_batch && m_open)
                pump();
        });
    }
}

int BatchRunner::stoppedCount() const
{
    if (!m_cancelled)
        return 0;
    const auto ending = std::count_if(m_live.cbegin(), m_live.cend(), [this](const RunPtr &run) {
        return run->batch == m_batch;
    });
    return m_stopped + int(ending);
}

void BatchRunner::dropWaitingRuns()
{
    for (qsizetype i = m_pipeline.size() - 1; i >= 0; --i) {
        const RunPtr run = m_pipeline.at(i);
        if (run->presented)
            continue;
        m_live.removeOne(run);
        abandon(run.get());
        m_pipeline.removeAt(i);
    }
}

void BatchRunner::pump()
{
    const quint64 batch = m_batch;
    QElapsedTimer slice;
    slice.start();
    while (m_open) {
        // Start what may start: jobs up to the batch's number at once, and a few finished
        // ones waiting for their turn, so one slow source doesn't hold up the rest for long.
        const int parallel = std::max(1, m_settings.parallel);
        const qsizetype ahead = parallel == 1 ? 1 : 4 * parallel;
        while (m_running && !m_queue.isEmpty() && m_pipeline.size() < ahead
               && std::count_if(m_pipeline.begin(), m_pipeline.end(), [](const RunPtr &run) {
                      return !run->ended;
                  }) < parallel) {
            const int index = m_files - int(m_queue.size());
            // A source still being read waits for its length: its job is made from what was
            // read.
            if (index < m_lengthKnown.size() && !m_lengthKnown.at(index))
                break;
            launch(m_queue.takeFirst(), index);
        }
        if (m_pipeline.isEmpty() && m_running && !m_queue.isEmpty())
            return;
        if (m_pipeline.isEmpty()) {
            m_running = false;
            m_open = false;
            emit finished();
            return;
        }
        const RunPtr head = m_pipeline.first();
        if (!head->presented) {
            present(head);
            if (batch != m_batch)
                return;
        }
        if (!head->ended)
            return;
        m_pipeline.removeFirst();
        report(head);
        if (batch != m_batch)
            return;
        if ((!head->failure.isEmpty() || !head->skipped.isEmpty()) && slice.elapsed() >= SLICE_MS) {
            // Go on from the event loop, so a long run of failing or skipped sources never
            // holds it.
            QTimer::singleShot(0, this, [this, batch] {
                if (batch == m_batch)
                    pump();
            });
            return;
        }
    }
}

void BatchRunner::launch(const QString &source, int index)
{
    auto run = std::make_shared<Run>();
    run->batch = m_batch;
    run->index = index;
    run->source = source;
    run->keepUnsaved = m_settings.keepUnsaved;
    run->recipeKey = currentRecipeKey();
    m_pipeline.append(run);
    // A pipe or a device named like a photo would hold its reader forever.
    run->failure = notAFileReason(source);
    const QString out = run->failure.isEmpty() ? resolveOutput(source, run.get()) : QString();
    QString error;
    if (!out.isEmpty() && !run->output.reserve(out, &error, m_settings.tempExtension))
        run->failure = QStringLiteral("could not write in %1 (%2).")
                           .arg(QFileInfo(out).absolutePath(), error);
    BatchItem *item = index < m_items.size() ? &m_items[index] : nullptr;
    if (!run->failure.isEmpty() || !run->skipped.isEmpty()) {
        run->ended = true;
        if (item) {
            item->state = BatchItem::State::Ended;
            item->length = 0;
        }
        return;
    }
    if (item)
        item->state = BatchItem::State::Running;

    Job *job = m_settings.makeJob(QFileInfo(source).absoluteFilePath(),
                                  QFileInfo(run->output.tempPath()).absoluteFilePath());
    job->setParent(this);
    run->job = job;
    run->reportsProgress = job->reportsProgress();
    const std::weak_ptr<Run> weak = run;
    // The job writes a hidden temporary file, and ffmpeg names it in its lines; the log names
    // the file that the user will find instead.
    const QString tempPath = QFileInfo(run->output.tempPath()).absoluteFilePath();
    const QString finalPath = QFileInfo(out).absoluteFilePath();
    // A stopped job of an earlier batch stays out of the new batch's log; one that runs ahead
    // of its turn keeps its lines until then.
    connect(job, &Job::logLine, this, [this, weak, tempPath, finalPath](const QString &text) {
        const RunPtr live = weak.lock();
        if (!live || live->batch != m_batch)
            return;
        const QString line = withFinalPath(text, tempPath, finalPath);
        if (live->presented)
            emit logLine(line);
        else
            live->lines << line;
    });
    connect(job, &Job::progressed, this, [this, weak] {
        const RunPtr live = weak.lock();
        if (!live || live->batch != m_batch)
            return;
        // Kept for when the job has ended: the batch times the sources after it by it.
        if (live->index < m_items.size()) {
            BatchItem &item = m_items[live->index];
            if (const std::optional<double> pace = live->job ? live->job->pace() : std::nullopt)
                item.pace = pace;
            item.progressedAt = live->clock.elapsed() / 1000.0;
        }
        if (live == m_current)
            emit progressed();
    });
    connect(job, &Job::finished, this, [this, run](bool ok) { onJobFinished(run, ok); });
    m_live.append(run);
    run->clock.start();
    job->start();
}

QString BatchRunner::resolveOutput(const QString &source, Run *run)
{
    const QString folder = outputFolder(m_settings.rule,
                                        m_settings.outputFolder(),
                                        source,
                                        m_settings.sourceRoot);
    QString error;
    if (!ensureFolder(folder, &error)) {
        run->failure = QStringLiteral("could not create the output folder %1 (%2).")
                           .arg(folder, error);
        return {};
    }
    // Resolved once: the reservation, the job, the move into place and the log all use this
    // path, so none of them can land in another folder than the others.
    const QString resolved = resolvedFolder(folder);
    if (resolved.isEmpty() && !folder.isEmpty()) {
        run->failure = QStringLiteral("could not create the output folder %1 (%2).")
                           .arg(folder, errnoText(ENOENT));
        return {};
    }
    // A source given as a bare file name lives in the working folder.
    run->folder = resolved.isEmpty() ? QDir::currentPath() : resolved;
    // A name the file system can't hold is shortened before any work.
    QString name = fitFileName(m_settings.outputName(source));

    // Outputs are told apart by their real folder, so two spellings of one folder are one.
    const QString realFolder = QFileInfo(run->folder).canonicalFilePath();
    const auto isSource = [this, &resolved](const QString &file) {
        FileId id;
        return fileId(joinPath(resolved, file), &id) && m_sourceIds.contains(id);
    };
    if (m_claimed.contains(joinPath(realFolder, name))) {
        // Two sources of one batch with the same output name (a.mov, a.mp4) both survive.
        QString variant;
        for (int n = 2;; ++n) {
            variant = numberedName(name, n);
            if (!m_claimed.contains(joinPath(realFolder, variant)) && !isSource(variant))
                break;
        }
        run->wanted = name;
        name = variant;
    }
    const QString out = joinPath(resolved, name);
    // Never write over a source of this batch, whatever path leads to it.
    if (isSource(name)) {
        run->failure = QStringLiteral("not converted: its output %1 is a source file of this "
                                      "batch, and source files are never replaced.")
                           .arg(out);
        return {};
    }
    m_claimed.insert(joinPath(realFolder, name));
    // A numbered name (a rename number, or the "(2)" of a name two sources want) passes to
    // another source when the sources change.
    if (m_settings.skipDone
        && isDoneWith(out,
                      source,
                      m_settings.numberedNames || !run->wanted.isEmpty(),
                      run->recipeKey)) {
        run->skipped = out;
        return {};
    }
    return out;
}

void BatchRunner::present(const RunPtr &run)
{
    const quint64 batch = m_batch;
    run->presented = true;
    ++m_reported;
    if (!run->folder.isEmpty()) {
        emit outputFolderChosen(run->folder);
        if (batch != m_batch)
            return;
    }
    if (!run->failure.isEmpty()) {
        ++m_failed;
        emit sourceFailed(run->source, run->failure);
        return;
    }
    if (!run->skipped.isEmpty()) {
        ++m_skipped;
        emit sourceSkipped(run->source, run->skipped);
        return;
    }
    // Said once the job is the current one, so what the tab shows then counts it.
    m_current = run;
    emit jobStarted(run->source, run->output.finalPath(), run->wanted);
    const QStringList lines = std::exchange(run->lines, {});
    for (const QString &line : lines) {
        if (batch != m_batch)
            return;
        emit logLine(line);
    }
}

void BatchRunner::onJobFinished(const RunPtr &run, bool ok)
{
    if (!run->job)
        return;
    if (run->batch == m_batch && run->index < m_items.size()) {
        BatchItem &item = m_items[run->index];
        item.state = BatchItem::State::Ended;
        item.elapsed = run->clock.elapsed() / 1000.0;
        // A job stopped short says nothing of how long a whole one takes.
        if (!ok)
            item.pace.reset();
    }
    run->job->deleteLater();
    run->job = nullptr;
    m_live.removeOne(run);
    run->ended = true;
    run->ok = ok;
    // The end of a job from an earlier batch changes nothing in the batch now running.
    if (run->batch != m_batch || !m_pipeline.contains(run)) {
        run->output.discard();
        return;
    }
    if (!run->reportsProgress) {
        ++m_estimated;
        m_lastEstimatedEndMs = m_clock.elapsed();
    }
    pump();
}

void BatchRunner::report(const RunPtr &run)
{
    if (m_current == run)
        m_current.reset();
    if (!run->failure.isEmpty() || !run->skipped.isEmpty())
        return;
    JobOutcome outcome{run->source, run->output.finalPath(), run->ok, {}, {}};
    if (run->ok) {
        // Set before the move, so the file never stands in its place with today's date.
        keepModifiedTime(run->source, run->output.tempPath());
        // So a later batch tells this source's output from another's under a numbered name.
        markMadeFrom(run->output.tempPath(), run->source);
        outcome.ok = run->output.commit(&outcome.saveError);
        outcome.output = run->output.finalPath();
        // As it stands in its place, so a later batch knows what made it.
        if (outcome.ok && !run->recipeKey.isEmpty())
            recordOutput(outcome.output, run->recipeKey);
        const quint64 batch = m_batch;
        const QString wanted = baseName(run->output.wantedPath());
        switch (run->output.displaced()) {
        case PendingOutput::Displaced::Nothing:
            break;
        case PendingOutput::Displaced::ToTrash:
            emit logLine(QStringLiteral("♻  Replaced ") + wanted
                         + QStringLiteral(" — the older file is in the Trash"));
            break;
        case PendingOutput::Displaced::KeptAside:
            emit logLine(QStringLiteral("ℹ  Kept the existing ") + wanted
                         + QStringLiteral(" (it can't go to the Trash); saved as ")
                         + baseName(outcome.output));
            break;
        }
        if (batch != m_batch)
            return;
    }
    if (!outcome.saveError.isEmpty() && run->keepUnsaved)
        outcome.keptAt = run->output.tempPath();
    else
        run->output.discard();
    if (outcome.ok) {
        ++m_done;
        outcome.sourceBytes = qint64(double(QFileInfo(outcome.source).size())
                                     * m_settings.sourceShare);
        outcome.outputBytes = QFileInfo(outcome.output).size();
        m_sourceBytes += outcome.sourceBytes;
        m_outputBytes += outcome.outputBytes;
    } else if (m_cancelled && outcome.saveError.isEmpty()) {
        // The user stopped it; nothing went wrong with the file.
        outcome.stopped = true;
        ++m_stopped;
    } else
        ++m_failed;
    emit jobEnded(outcome);
}

QByteArray BatchRunner::currentRecipeKey()
{
    if (!m_settings.recipe)
        return {};
    const QString recipe = m_settings.recipe();
    if (m_recipeKey.isEmpty() || recipe != m_recipe) {
        m_recipe = recipe;
        m_recipeKey = recipeKey(recipe);
    }
    return m_recipeKey;
}

QString withFinalPath(QString line, const QString &tempPath, const QString &finalPath)
{
    if (tempPath.isEmpty())
        return line;
    line.replace(tempPath, finalPath);
    return line.replace(QFileInfo(tempPath).fileName(), QFileInfo(finalPath).fileName());
}

QString withSizesLine(const QString &result, const JobOutcome &outcome)
{
    if (!outcome.ok)
        return result;
    qsizetype end = result.size();
    while (end > 0 && result.at(end - 1) == u'\n')
        --end;
    return result.left(end) + u'\n'
           + sizesLine(baseName(outcome.output), outcome.sourceBytes, outcome.outputBytes)
           + result.mid(end);
}

QList<BatchItem> BatchRunner::batchItems() const
{
    QList<BatchItem> items = m_items;
    if (m_lengthKnown.contains(false)) {
        // Those still unread count at the mean length of those read, until they are.
        double sum = 0;
        int counted = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (m_lengthKnown.at(i) && items.at(i).length && *items.at(i).length > 0) {
                sum += *items.at(i).length;
                ++counted;
            }
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!m_lengthKnown.at(i))
                items[i].length = counted > 0 ? std::optional(sum / counted) : std::nullopt;
        }
    }
    for (const RunPtr &run : m_pipeline) {
        if (!run->job || run->ended || run->index >= items.size())
            continue;
        BatchItem &item = items[run->index];
        item.elapsed = run->clock.elapsed() / 1000.0;
        item.fraction = run->job->fraction();
        item.remaining = run->job->remaining(item.elapsed);
        if (const std::optional<double> pace = run->job->pace())
            item.pace = pace;
    }
    return items;
}

QString BatchRunner::progressText() const
{
    std::optional<double> fraction;
    std::optional<double> remaining;
    if (m_current && m_current->job) {
        const double elapsed = m_current->clock.elapsed() / 1000.0;
        const std::optional<BatchFigure> batch = m_files > 1 && m_current->reportsProgress
                                                         && !m_items.isEmpty()
                                                     ? batchFigure(batchItems(), m_settings.parallel)
                                                     : std::nullopt;
        if (batch) {
            fraction = batch->fraction;
            remaining = batch->remaining;
        } else if (m_current->reportsProgress) {
            fraction = m_current->job->fraction();
            remaining = m_current->job->remaining(elapsed);
        } else if (m_estimated > 0) {
            // At the pace of the batch so far, side-by-side jobs included.
            const double perJob = m_lastEstimatedEndMs / 1000.0 / m_estimated;
            const int left = m_files - m_done - m_failed - m_skipped;
            const double since = (m_clock.elapsed() - m_lastEstimatedEndMs) / 1000.0;
            remaining = std::max(0.0, perJob * left - since);
        }
    }
    return ::progressText(m_reported, m_files, fraction, remaining);
}
