#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/files/output_record.h"
#include "core/jobs/batch_runner.h"
#include "core/jobs/job.h"
#include "core/media/ffmpeg_job.h"
#include "test_support.h"

#include <QtTest>

#include <memory>

namespace {

// The hidden temporary files of outputs under way.
QStringList tempFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".kettlereel-*")}, QDir::Files | QDir::Hidden);
}

// A job that ends when the test says so; a success writes its output first.
class ManualJob : public Job
{
    Q_OBJECT
public:
    explicit ManualJob(const QString &out)
        : m_out(out)
    {}
    void start() override { ++started; }
    void cancel() override { ++cancels; }
    void end(bool ok)
    {
        if (ok)
            writeFile(m_out, "written");
        emit logLine(QStringLiteral("a line"));
        emit finished(ok);
    }
    int started = 0;
    int cancels = 0;

private:
    QString m_out;
};

// A job whose progress the test sets.
class TellingJob : public ManualJob
{
public:
    using ManualJob::ManualJob;
    std::optional<double> fraction() const override { return m_fraction; }
    std::optional<double> remaining(double) const override { return m_remaining; }
    std::optional<double> pace() const override { return m_pace; }
    void tell(double fraction, double remaining, double pace)
    {
        m_fraction = fraction;
        m_remaining = remaining;
        m_pace = pace;
        emit progressed();
    }

private:
    std::optional<double> m_fraction;
    std::optional<double> m_remaining;
    std::optional<double> m_pace;
};

// What the runner said, in order.
struct Record
{
    explicit Record(BatchRunner &runner)
    {
        QObject::connect(&runner,
                         &BatchRunner::jobStarted,
                         [this](const QString &source, const QString &out, const QString &wanted) {
                             events << QStringLiteral("start %1 -> %2%3")
                                           .arg(baseName(source),
                                                baseName(out),
                                                wanted.isEmpty() ? QString() : " wanted " + wanted);
                         });
        QObject::connect(&runner,
                         &BatchRunner::sourceFailed,
                         [this](const QString &source, const QString &) {
                             events << "refused " + baseName(source);
                         });
        QObject::connect(&runner, &BatchRunner::logLine, [this](const QString &line) {
            events << "log " + line;
        });
        QObject::connect(&runner, &BatchRunner::jobEnded, [this](const JobOutcome &outcome) {
            events << QStringLiteral("end %1 %2")
                          .arg(baseName(outcome.source), outcome.ok ? "ok" : "failed");
        });
        QObject::connect(&runner, &BatchRunner::finished, [this] { events << "finished"; });
    }
    QStringList events;
};

} // namespace

// The batch lifecycle's rules without a window.
class TestBatchRunner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<ManualJob *> m_jobs;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    BatchSettings settings(const QString &folder = {})
    {
        BatchSettings s;
        s.rule = OutputRule::A;
        s.outputFolder = [folder] {
            return folder;
        };
        s.outputName = [](const QString &source) {
            return fileStem(baseName(source)) + ".out";
        };
        s.makeJob = [this](const QString &, const QString &out) {
            auto *job = new ManualJob(out);
            m_jobs << job;
            return job;
        };
        return s;
    }

private slots:
    void init()
    {
        m_jobs.clear();
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(path(name));
    }

    void oneJobAtATimeInOrder()
    {
        writeFile(path("a.mov"));
        writeFile(path("b.mov"));
        BatchRunner runner;
        Record record(runner);
        runner.start({path("a.mov"), path("b.mov")}, settings());
        QVERIFY(runner.isRunning());
        QCOMPARE(m_jobs.size(), 1);
        QCOMPARE(m_jobs.at(0)->started, 1);
        QCOMPARE(runner.queue(), QStringList{path("b.mov")});
        QCOMPARE(runner.progressText(), QStringLiteral("file 1 of 2"));
        // The job writes under a hidden name until it has succeeded.
        QCOMPARE(tempFiles(m_dir.path()).size(), 1);
        m_jobs.at(0)->end(true);
        QCOMPARE(m_jobs.size(), 2);
        QCOMPARE(runner.progressText(), QStringLiteral("file 2 of 2"));
        m_jobs.at(1)->end(false);
        QCOMPARE(record.events,
                 (QStringList{"start a.mov -> a.out",
                              "log a line",
                              "end a.mov ok",
                              "start b.mov -> b.out",
                              "log a line",
                              "end b.mov failed",
                              "finished"}));
        QVERIFY(!runner.isRunning());
        QCOMPARE(runner.doneCount(), 1);
        QCOMPARE(runner.failedCount(), 1);
        QCOMPARE(readFile(path("a.out")), QByteArray("written"));
        QVERIFY(!QFileInfo::exists(path("b.out")));
        QCOMPARE(tempFiles(m_dir.path()), QStringList());
    }

    // Side by side, jobs start in source order, and one that ends ahead of its turn keeps its
    // lines, its end and its output's name until the ones before it have ended.
    void parallelJobsReportInSourceOrder()
    {
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            writeFile(path(name));
        BatchRunner runner;
        Record record(runner);
        BatchSettings s = settings();
        s.parallel = 2;
        runner.start({path("a.jpg"), path("b.jpg"), path("c.jpg")}, s);
        QCOMPARE(m_jobs.size(), 2);
        QCOMPARE(runner.progressText(), QStringLiteral("file 1 of 3"));
        m_jobs.at(1)->end(true);
        QCOMPARE(record.events, QStringList{"start a.jpg -> a.out"});
        QVERIFY(!QFileInfo::exists(path("b.out")));
        // b's end frees a place: c starts while a still runs.
        QCOMPARE(m_jobs.size(), 3);
        m_jobs.at(0)->end(false);
        QCOMPARE(runner.progressText(), QStringLiteral("file 3 of 3"));
        m_jobs.at(2)->end(true);
        QCOMPARE(record.events,
                 (QStringList{"start a.jpg -> a.out",
                              "log a line",
                              "end a.jpg failed",
                              "start b.jpg -> b.out",
                              "log a line",
                              "end b.jpg ok",
                              "start c.jpg -> c.out",
                              "log a line",
                              "end c.jpg ok",
                              "finished"}));
        QCOMPARE(readFile(path("b.out")), QByteArray("written"));
        QCOMPARE(runner.doneCount(), 2);
        QCOMPARE(tempFiles(m_dir.path()), QStringList());
    }

    // Cancel lets the job under way end as before; jobs that ran ahead are dropped, finished
    // or not, and nothing of theirs is left.
    void cancelDropsJobsThatRanAhead()
    {
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            writeFile(path(name));
        BatchRunner runner;
        Record record(runner);
        BatchSettings s = settings();
        s.parallel = 3;
        runner.start({path("a.jpg"), path("b.jpg"), path("c.jpg"), path("d.jpg")}, s);
        QCOMPARE(m_jobs.size(), 3);
        QPointer<ManualJob> running = m_jobs.at(2);
        m_jobs.at(1)->end(true);
        runner.cancel();
        QVERIFY(running.isNull());
        QCOMPARE(m_jobs.size(), 4);
        QCOMPARE(m_jobs.at(0)->cancels, 1);
        QCOMPARE(tempFiles(m_dir.path()).size(), 1);
        m_jobs.at(0)->end(false);
        QCOMPARE(record.events,
                 (QStringList{"start a.jpg -> a.out", "log a line", "end a.jpg failed", "finished"}));
        QCOMPARE(tempFiles(m_dir.path()), QStringList());
        QVERIFY(!QFileInfo::exists(path("b.out")));
    }

    // Two sources with one output name both survive; an output that is a source is refused,
    // and the batch goes on with the next source.
    void outputClaims()
    {
        writeFile(path("a.mov"));
        writeFile(path("a.mp4"));
        writeFile(path("keep.out"), "a source");
        writeFile(path("keep.mov"));
        BatchRunner runner;
        Record record(runner);
        runner.start({path("a.mov"), path("a.mp4"), path("keep.out"), path("keep.mov")}, settings());
        m_jobs.at(0)->end(true);
        m_jobs.at(1)->end(true);
        QTRY_VERIFY(record.events.contains("finished"));
        QCOMPARE(record.events,
                 (QStringList{"start a.mov -> a.out",
                              "log a line",
                              "end a.mov ok",
                              "start a.mp4 -> a (2).out wanted a.out",
                              "log a line",
                              "end a.mp4 ok",
                              "refused keep.out",
                              "refused keep.mov",
                              "finished"}));
        QCOMPARE(readFile(path("keep.out")), QByteArray("a source"));
        QCOMPARE(runner.failedCount(), 2);
    }

    void outputFolderThatCannotBeMade()
    {
        writeFile(path("a.mov"));
        writeFile(path("blocker"));
        BatchRunner runner;
        Record record(runner);
        runner.start({path("a.mov")}, settings(path("blocker/out")));
        QTRY_COMPARE(record.events, (QStringList{"refused a.mov", "finished"}));
        QVERIFY(m_jobs.isEmpty());
    }

    // Cancel empties the queue and stops the job under way, whose end still comes.
    void cancel()
    {
        writeFile(path("a.mov"));
        writeFile(path("b.mov"));
        BatchRunner runner;
        Record record(runner);
        runner.start({path("a.mov"), path("b.mov")}, settings());
        runner.cancel();
        QVERIFY(!runner.isRunning());
        QVERIFY(runner.wasCancelled());
        QVERIFY(runner.queue().isEmpty());
        QCOMPARE(m_jobs.at(0)->cancels, 1);
        m_jobs.at(0)->end(false);
        QCOMPARE(record.events.mid(2), (QStringList{"end a.mov failed", "finished"}));
        QCOMPARE(m_jobs.size(), 1);
    }

    // The late end of a job from an earlier batch only tidies up its own file.
    void lateEndOfAnEarlierBatch()
    {
        writeFile(path("a.mov"));
        writeFile(path("b.mov"));
        BatchRunner runner;
        Record record(runner);
        runner.start({path("a.mov")}, settings());
        runner.cancel();
        runner.start({path("b.mov")}, settings());
        record.events.clear();
        m_jobs.at(0)->end(false);
        QVERIFY(record.events.isEmpty());
        QVERIFY(runner.isRunning());
        QCOMPARE(runner.progressText(), QString());
        QCOMPARE(tempFiles(m_dir.path()).size(), 1);
        m_jobs.at(1)->end(true);
        QCOMPARE(record.events, (QStringList{"log a line", "end b.mov ok", "finished"}));
        QCOMPARE(runner.doneCount(), 1);
        QCOMPARE(tempFiles(m_dir.path()), QStringList());
    }

    // Going away stops the real child and leaves no temporary file.
    void destroyedWhileAJobRuns()
    {
        ToolPath tools;
        tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_IGNORE_TERM", "1"}};
        writeFile(path("a.mov"));
        auto runner = std::make_unique<BatchRunner>();
        BatchSettings s = settings();
        s.makeJob = [](const QString &source, const QString &out) {
            return new FfmpegJob(QStringLiteral("ffmpeg"), {source, out});
        };
        runner->start({path("a.mov")}, s);
        QTRY_COMPARE(childPids().size(), 1);
        runner.reset();
        QCOMPARE(childPids(), QList<qint64>());
        QCOMPARE(tempFiles(m_dir.path()), QStringList());
    }

    // Given the sources' lengths, the text counts the whole batch: its share done and its time
    // left at the pace the jobs tell. A skipped source takes no time; where a source still to do
    // has an unknown length, or the batch is of one, the text is the file's own.
    void wholeBatchFigure_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("lengths"); // seconds; -1: unknown
        // At the start, once the first job has told its progress, once the next has.
        QTest::addColumn<QStringList>("texts");

        // 10 s of media a second, at 1 s a second: 5 + 20 + 30 s; then 12 + 30 s.
        QTest::newRow("whole batch")
            << QStringList{"a.mov", "done.mov", "c.mov", "d.mov"} << QList<double>{10, 0, 20, 30}
            << QStringList{"file 1 of 4 · 0 %",
                           "file 1 of 4 · 8 % · 0:55 left",
                           "file 3 of 4 · 30 % · 0:42 left"};
        QTest::newRow("a length unknown")
            << QStringList{"a.mov", "done.mov", "c.mov", "d.mov"} << QList<double>{10, 0, 20, -1}
            << QStringList{"file 1 of 4",
                           "file 1 of 4 · 50 % · 0:05 left",
                           "file 3 of 4 · 40 % · 0:12 left"};
        QTest::newRow("no lengths") << QStringList{"a.mov", "done.mov", "c.mov"} << QList<double>{}
                                    << QStringList{"file 1 of 3",
                                                   "file 1 of 3 · 50 % · 0:05 left",
                                                   "file 3 of 3 · 40 % · 0:12 left"};
        QTest::newRow("one file") << QStringList{"a.mov"} << QList<double>{10}
                                  << QStringList{"", "50 % · 0:05 left"};
    }
    void wholeBatchFigure()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<double>, lengths);
        QFETCH(QStringList, texts);
        QList<TellingJob *> jobs;
        BatchSettings s = settings();
        s.skipDone = true;
        s.recipe = [] {
            return QStringLiteral("telling");
        };
        s.makeJob = [&jobs](const QString &, const QString &out) {
            jobs << new TellingJob(out);
            return jobs.last();
        };
        QStringList sources;
        for (qsizetype i = 0; i < names.size(); ++i) {
            sources << path(names.at(i));
            writeFile(sources.last());
            if (i < lengths.size())
                s.lengths.insert(sources.last(),
                                 lengths.at(i) < 0 ? std::nullopt : std::optional(lengths.at(i)));
        }
        // Its output is there already, made with the same recipe: it is skipped.
        writeFile(path("done.out"));
        QVERIFY(recordOutput(path("done.out"), recipeKey(QStringLiteral("telling"))));
        BatchRunner runner;
        runner.start(sources, s);
        QCOMPARE(runner.progressText(), texts.at(0));
        jobs.at(0)->tell(0.5, 5, 0.1);
        QCOMPARE(runner.progressText(), texts.at(1));
        jobs.at(0)->end(true);
        if (names.size() == 1)
            return;
        jobs.at(1)->tell(0.4, 12, 0.05);
        QCOMPARE(runner.progressText(), texts.at(2));
        runner.cancel();
        jobs.at(1)->end(false);
    }

    // Sources still being read: each starts once its length has come, in order; those unread
    // count at the mean length of those read; Cancel while the next is read ends the batch.
    void sourcesWaitForTheirLengths()
    {
        QList<TellingJob *> jobs;
        BatchSettings s = settings();
        s.lengthsToCome = true;
        s.makeJob = [&jobs](const QString &, const QString &out) {
            jobs << new TellingJob(out);
            return jobs.last();
        };
        const QStringList sources = {path("a.mov"), path("b.mov"), path("c.mov")};
        for (const QString &source : sources)
            writeFile(source);
        BatchRunner runner;
        Record record(runner);
        runner.start(sources, s);
        runner.sourceRead(sources.at(1), 20.0);
        QVERIFY(jobs.isEmpty());
        QVERIFY(runner.isRunning());
        runner.sourceRead(sources.at(0), 10.0);
        QCOMPARE(jobs.size(), 1);
        // 10 + 20 s read, the third counted at 15: 5 s of 45 done, 5 + 20 + 15 s left.
        jobs.at(0)->tell(0.5, 5, 0.1);
        QCOMPARE(runner.progressText(), QStringLiteral("file 1 of 3 · 11 % · 0:40 left"));
        jobs.at(0)->end(true);
        QCOMPARE(jobs.size(), 2);
        jobs.at(1)->end(true);
        QCOMPARE(jobs.size(), 2);
        QVERIFY(!record.events.contains("finished"));
        runner.cancel();
        QTRY_VERIFY(record.events.contains("finished"));
        QVERIFY(!runner.isRunning());
        QCOMPARE(jobs.size(), 2);
    }

    // A job that can't tell its progress is timed by the batch's finished ones.
    void estimateFromFinishedJobs()
    {
        class Untold : public ManualJob
        {
        public:
            using ManualJob::ManualJob;
            bool reportsProgress() const override { return false; }
        };
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            writeFile(path(name));
        BatchRunner runner;
        BatchSettings s = settings();
        s.makeJob = [this](const QString &, const QString &out) {
            auto *job = new Untold(out);
            m_jobs << job;
            return job;
        };
        runner.start({path("a.jpg"), path("b.jpg"), path("c.jpg")}, s);
        QCOMPARE(runner.progressText(), QStringLiteral("file 1 of 3"));
        QTest::qWait(1100);
        m_jobs.at(0)->end(true);
        // About a second each: this one and the one after it.
        const QString text = runner.progressText();
        QVERIFY2(text.startsWith(QStringLiteral("file 2 of 3 · 0:0")) && text.endsWith("left"),
                 qPrintable(text));
        runner.cancel();
        m_jobs.at(1)->end(false);
    }
};

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batch_runner.moc"
