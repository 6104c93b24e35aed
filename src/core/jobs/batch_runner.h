#pragma once

#include "core/files/file_system.h"
#include "core/files/output_folder.h"
#include "progress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Job;
class QThreadPool;

// A batch without its form: the queue of sources, one Job each, the output claimed and put in
// place, counts and progress, jobs side by side and reported in source order.

// How a batch names and makes its outputs. The callbacks are asked at each source, so a change
// to the form during a batch counts from the next source on.
struct BatchSettings
{
    OutputRule rule = OutputRule::B;
    // The output folder's text as typed.
    std::function<QString()> outputFolder;
    // The top of a tree of sources, whose folders the outputs repeat below the output folder;
    // empty: every output goes straight into its folder.
    QString sourceRoot;
    // A source whose output is already there, no older than the source, and made by this
    // program with the recipe the batch has now (output_record), is skipped.
    bool skipDone = false;
    // The canonical text of the form's values that shape the outputs, asked at each source:
    // each output put in place is recorded as made with it. Without it nothing is recorded,
    // and nothing counts as done.
    std::function<QString()> recipe;
    // The output names are numbered in source order (renaming), so a name may belong to
    // another source than in an earlier batch.
    bool numberedNames = false;
    // The output's file name for a source.
    std::function<QString(const QString &source)> outputName;
    // The job for one source, writing into `out`; both paths are absolute, so no file name can
    // pass for an option or a protocol.
    std::function<Job *(const QString &source, const QString &out)> makeJob;
    // The ending of the temporary file the job writes; empty: the output's own.
    QString tempExtension;
    // A finished output that can't be moved into place stays under its temporary name.
    bool keepUnsaved = false;
    // How many jobs run at once. Whatever the number, the runner's signals come in source
    // order, exactly as a batch of one job at a time gives them.
    int parallel = 1;
    // The sources' identities (fileIds), when the caller has read them already, off the UI
    // thread; otherwise start() reads them.
    std::optional<QSet<FileId>> sourceIds;
    // Each source's length in seconds, by the source as start() is given it: nothing when
    // unknown, 0 for one that will take no time (its output is done already). Given, the
    // progress text counts the whole batch; empty, only the file under way.
    QHash<QString, std::optional<double>> lengths;
    // The sources not in `lengths` are still being read: each starts only once its length has
    // come through sourceRead(), and the whole batch's figure counts those still unread at the
    // mean length of those read.
    bool lengthsToCome = false;
    // The share of each source that its job reads (a trim): a source's size counts so much in
    // the sizes before and after.
    double sourceShare = 1;
};

// How one job of the batch ended.
struct JobOutcome
{
    QString source;
    QString output;    // the final path
    bool ok = false;   // the job succeeded and its output stands under its name
    QString saveError; // why a finished output could not be moved into place
    QString keptAt;    // where it was kept instead (keepUnsaved), else empty
    // The sizes of the source and of the output in its place, in bytes; 0 unless ok.
    qint64 sourceBytes = 0;
    qint64 outputBytes = 0;
    bool stopped = false; // not ok because the batch was cancelled while it ran
};

// A result line for the log (which may end in line breaks) followed, for a file done, by the
// line that names the output and its sizes.
QString withSizesLine(const QString &result, const JobOutcome &outcome);

// A job's log line with the temporary file it writes named by the output's final path: the
// full path first, then the bare file name.
QString withFinalPath(QString line, const QString &tempPath, const QString &finalPath);

// The batch lifecycle without the form: the queue, one job per source, output claims (safe
// temporary files moved into place on success, two sources with one name both kept, never a
// source written over), the batch's identity, its counts and its progress. Each start begins a
// new batch; the late end of a job from an earlier batch only tidies up its own file.
//
// Jobs may run side by side (BatchSettings::parallel). Sources are taken, named and started in
// order; a job that runs ahead of the one being reported keeps its lines and its end until its
// turn, and its output stays under its temporary name until then.
class BatchRunner : public QObject
{
    Q_OBJECT
public:
    // How long a runner that goes away waits for photo conversions still running.
    static constexpr int PHOTO_WAIT_MS = 5000;
    // How long a run of sources that need no job (failed or skipped at once) may hold the
    // event loop before the rest goes on from it.
    static constexpr int SLICE_MS = 8;

    explicit BatchRunner(QObject *parent = nullptr);
    // Stops what still runs and leaves no temporary file behind.
    ~BatchRunner() override;

    // Starts a batch of the sources, in order, and returns once the first job has started.
    void start(const QStringList &sources, const BatchSettings &settings);
    // A source's length has been read (lengthsToCome): it may start.
    void sourceRead(const QString &source, std::optional<double> length);
    // Empties the queue and stops the job under way; its end still comes through jobEnded.
    // Jobs that ran ahead of it are dropped without a word, and what they wrote goes.
    void cancel();

    bool isRunning() const { return m_running; }
    bool wasCancelled() const { return m_cancelled; }
    const QStringList &queue() const { return m_queue; }
    int fileCount() const { return m_files; }
    int doneCount() const { return m_done; }
    int failedCount() const { return m_failed; }
    int skippedCount() const { return m_skipped; }
    // Jobs a cancel stopped: those ended since, and those still ending.
    int stoppedCount() const;
    // The sizes of the sources and outputs of the files done so far.
    qint64 sourceBytesDone() const { return m_sourceBytes; }
    qint64 outputBytesDone() const { return m_outputBytes; }
    // The file's number in the batch, and the share done and time left where they are known:
    // "file 3 of 12 · 37 % · 4:10 left". Those are the whole batch's once the lengths of the
    // sources still to do are known, else the file's own.
    QString progressText() const;
    // Photo jobs run here.
    QThreadPool *pool() const { return m_pool; }

signals:
    // Where the next output goes (the working folder for a bare source name).
    void outputFolderChosen(const QString &folder);
    // A job has started; `wanted` is the name another source of the batch took first, if any.
    void jobStarted(const QString &source, const QString &output, const QString &wanted);
    // A source that could not be given an output; no job ran for it.
    void sourceFailed(const QString &source, const QString &why);
    // A source whose output was done before (BatchSettings::skipDone); no job ran for it.
    void sourceSkipped(const QString &source, const QString &output);
    void logLine(const QString &line);
    void progressed();
    void jobEnded(const JobOutcome &outcome);
    // The queue is empty and the batch's last job has ended.
    void finished();

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;

    // Starts what may start, reports the runs whose turn it is, and ends the batch when
    // nothing is left.
    void pump();
    void launch(const QString &source, int index);
    QString resolveOutput(const QString &source, Run *run);
    void present(const RunPtr &run);
    void report(const RunPtr &run);
    void onJobFinished(const RunPtr &run, bool ok);
    // The key of the recipe the batch has now.
    QByteArray currentRecipeKey();
    // Stops and forgets the runs that haven't been reported yet, all but the one under way.
    void dropWaitingRuns();
    static void abandon(Run *run);
    // The batch's sources as the whole batch's figure counts them, the running jobs' progress
    // read now.
    QList<BatchItem> batchItems() const;

    QThreadPool *m_pool;
    BatchSettings m_settings;
    QStringList m_queue;
    bool m_running = false;
    // From the start until finished() has been said.
    bool m_open = false;
    bool m_cancelled = false;
    int m_files = 0;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
    int m_stopped = 0;
    qint64 m_sourceBytes = 0;
    qint64 m_outputBytes = 0;
    // Sources reported so far: the number of the one under way.
    int m_reported = 0;
    // The batch's pace, from the ends of the jobs that can't tell their progress.
    QElapsedTimer m_clock;
    int m_estimated = 0;
    qint64 m_lastEstimatedEndMs = 0;
    // One for each source, in order, when the batch's lengths were given.
    QList<BatchItem> m_items;
    // With lengths to come: whether each source's has come, and where each source stands.
    QList<bool> m_lengthKnown;
    QHash<QString, int> m_indexOf;
    quint64 m_batch = 0;
    // The last recipe asked for and its key, which is worked out only when the text changes.
    QString m_recipe;
    QByteArray m_recipeKey;
    // The run being reported; its job may still be running.
    RunPtr m_current;
    // The batch's runs taken from the queue and not yet reported to their end, in source
    // order. The first is the current one.
    QList<RunPtr> m_pipeline;
    // Jobs whose end hasn't come yet: this batch's and any of earlier ones still stopping.
    QList<RunPtr> m_live;
    // The batch's sources, as files, and the outputs it has claimed so far.
    QSet<FileId> m_sourceIds;
    QSet<QString> m_claimed;
};
