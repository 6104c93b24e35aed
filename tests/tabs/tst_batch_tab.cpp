// The batch lifecycle, driven through the real tab widgets. A stand-in ffmpeg shows what a real
// one can't do on demand (hangs, exit codes, recording its arguments); cancelling a real encode,
// a failing source and the safety of outputs use the real ffmpeg.

#include "app/app.h"
#include "core/files/file_system.h"
#include "core/files/names.h"
#include "core/media/ffmpeg_runner.h"
#include "core/prefs.h"
#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/davinci_tab.h"
#include "ui/job_status.h"

#include <QComboBox>
#include <QSemaphore>
#include <QSlider>
#include <QTabWidget>
#include <QThreadPool>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

// Runs batches through the compress, audio and DaVinci tabs by setting their widgets and clicking
// Start and Cancel, then checks the log, the status lines, the message boxes and the files left on
// disk. A case usually builds a harness holding one tab and a temporary folder, with a fake ffmpeg
// put in front through the tool path and steered by environment variables. Those variables and the
// fake have to be in place before Start is clicked and must outlast the batch. Batches run
// asynchronously, so the cases poll until the tab is idle before they look at results.
Q_DECLARE_METATYPE(SourceMode)

// A batch tab of the kind asked for: "compress", "audio" or "davinci".
struct Harness : TabHarness<BatchTab>
{
    // Any kind other than "audio" or "davinci" falls through to the compress tab, so a misspelt
    // kind doesn't fail here but quietly tests the wrong tab.
    explicit Harness(const QString &kind = QStringLiteral("compress"))
    {
        if (kind == u"audio")
            make<AudioTab>();
        else if (kind == u"davinci") {
            make<DavinciTab>();
            // These cases are about the batch, on the preset that makes a quick H.264 MP4.
            static_cast<DavinciTab *>(tab.get())->presetBox()->setCurrentIndex(0);
        } else
            make<CompressTab>();
    }
    // The cast is unchecked, so this is valid only on a harness built with the default kind; on an
    // audio or DaVinci harness the result must not be used.
    CompressTab *compress() const { return static_cast<CompressTab *>(tab.get()); }
};

// ffmpeg stood in for by the fake tool, which writes nothing.
struct FakeFfmpeg
{
    ToolPath tools;
    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it. The file appears only if a case
    // also points FAKE_TOOL_RUNS at this path; without that, runs() returns an empty list however
    // many times the tool ran.
    QString runsFile = dir.filePath(QStringLiteral("runs"));
    FakeFfmpeg() { tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL)); }
    // One list of arguments per run, in order.
    QList<QStringList> runs() const
    {
        QList<QStringList> out;
        if (!QFileInfo::exists(runsFile))
            return out;
        // A run is one line and its arguments are separated by tabs, so "-y\t-i\ta.mov\n" becomes
        // one list of three. The final newline leaves an empty piece after the split, which is
        // skipped so that it doesn't count as a run. An argument that itself held a tab or a
        // newline would be split in two.
        for (const QString &line : QString::fromUtf8(readFile(runsFile)).split(u'\n')) {
            if (!line.isEmpty())
                out << line.split(u'\t');
        }
        return out;
    }
    // The runs that encode a source: the one-off look at what ffmpeg can write not counted.
    qsizetype encodes() const
    {
        const QList<QStringList> all = runs();
        // A run counts as an encode when "-crf" is among its arguments, which suits the compress
        // tab's cases that call this. Count runs() directly for a job that passes no such
        // argument.
        return std::count_if(all.begin(), all.end(), [](const QStringList &args) {
            return args.contains(QStringLiteral("-crf"));
        });
    }
};

// Holds every thread of the shared thread pool until let go, so work handed to it waits.
class HeldPool
{
public:
    // Starts as many tasks as the pool has threads; each signals m_started and then blocks on
    // m_letGo. Acquiring the full count waits until every one of them is really sitting on a
    // thread, so anything queued afterwards can't begin before the destructor. It would wait for
    // ever if some other long task kept a thread of the pool.
    HeldPool()
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_letGo.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    // Lets the blocked tasks go, then waits for the pool to drain, including work that was queued
    // meanwhile. The wait is also what keeps the semaphores alive until no task uses them, since
    // the tasks reach them through this object.
    ~HeldPool()
    {
        m_letGo.release(m_threads);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    // Read once and kept, so that the number of tasks started, the number waited for and the
    // number released agree even if the pool's limit changes in between. It is declared first
    // because the constructor's loop depends on it.
    const int m_threads = QThreadPool::globalInstance()->maxThreadCount();
    QSemaphore m_started;
    QSemaphore m_letGo;
};

// Builds the lines that the compress tab logs when a source starts. Both values go into one arg()
// call, which fills the markers in a single pass, so a file name that itself contains "%2" stays
// as it is.
static QString startedCompress(const QString &name, const QString &out)
{
    return QStringLiteral("\n▶  %1\n   → %2\n\n").arg(name, out);
}

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to fill the table of rows for its namesake. Cases share only the home folder and its two
// clips, so what a case changes in the process, such as PATH or the working folder, has to be put
// back by that case.
class TestBatchTab : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the cases. The old HOME is saved before it is replaced, and the tests then
    // work with a temporary home. If either clip can't be made, the check fails here and Qt Test
    // runs none of the cases.
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QVERIFY(makeClip(m_home.filePath(QStringLiteral("clip.mp4"))));
        // The larger source is for the cancel case, which needs an encode that is still going when
        // Cancel is clicked.
        QVERIFY(makeClip(m_home.filePath(QStringLiteral("slow_source.mp4")),
                         4,
                         QStringLiteral("1280x720")));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    // The setup column holds two parts: the first word picks the source mode and the rest says
    // what is wrong with it. The box kind travels as an int so that the column needs no registered
    // type. The wording differs between tabs for the same mistake, for example "Please select a
    // source folder." against "Please select a folder.", so the rows can't be merged.
    void startRefusesAnIncompleteForm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const int w = int(BoxKind::Warning), i = int(BoxKind::Information);
        const QString noFile = QStringLiteral("Please select a source file.");
        QTest::newRow("compress, no file") << "compress"
                                           << "single empty" << w << "No file" << noFile;
        QTest::newRow("compress, file gone") << "compress"
                                             << "single missing" << w << "No file" << noFile;
        QTest::newRow("compress, a folder as file") << "compress"
                                                    << "single folder" << w << "No file" << noFile;
        QTest::newRow("compress, nothing chosen") << "compress"
                                                  << "multi none" << w << "No files"
                                                  << "Please browse and select some files first.";
        QTest::newRow("compress, a chosen file gone") << "compress"
                                                      << "multi missing" << w << "Missing files"
                                                      << "1 file(s) no longer found on disk.";
        QTest::newRow("compress, no folder") << "compress"
                                             << "batch empty" << w << "No folder"
                                             << "Please select a source folder.";
        QTest::newRow("compress, nothing found") << "compress"
                                                 << "batch nothing" << i << "Nothing found"
                                                 << "No video files found in that folder.";
        QTest::newRow("audio, no file") << "audio"
                                        << "single empty" << w << "No file" << noFile;
        QTest::newRow("audio, no folder") << "audio"
                                          << "batch empty" << w << "No folder"
                                          << "Please select a folder.";
        QTest::newRow("audio, nothing found") << "audio"
                                              << "batch nothing" << i << "Nothing found"
                                              << "No media files found.";
        QTest::newRow("davinci, no folder") << "davinci"
                                            << "batch missing" << w << "No folder"
                                            << "Please select a source folder.";
        QTest::newRow("davinci, nothing found") << "davinci"
                                                << "batch nothing" << i << "Nothing found"
                                                << "No video files found.";
    }
    void startRefusesAnIncompleteForm()
    {
        QFETCH(QString, kind);
        QFETCH(QString, setup);
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        Harness h(kind);
        BoxRecorder boxes;
        // Seeds the log so that the check at the end can tell a refused Start from one that
        // cleared the log before it noticed the mistake.
        h.tab->log()->append(QStringLiteral("earlier batch"));

        // "batch nothing" gives mode "batch" and what "nothing". The values "empty" and "none"
        // match no branch below on purpose: the picker or the selection is then left as the
        // harness made it.
        const QString mode = setup.section(u' ', 0, 0), what = setup.section(u' ', 1);
        if (mode == u"single") {
            if (what == u"missing")
                h.tab->filePicker()->set(h.path(QStringLiteral("gone.mp4")));
            else if (what == u"folder")
                h.tab->filePicker()->set(h.dir.path());
        } else if (mode == u"multi") {
            h.tab->modeButton(SourceMode::Multi)->setChecked(true);
            if (what == u"missing") {
                // Only a.mp4 is created while the chooser answers with a.mp4 and b.mp4, so both
                // are selected and exactly one is missing at Start, which gives the "1 file(s)" in
                // the expected text.
                writeFile(h.path(QStringLiteral("a.mp4")));
                FakeKdialog kdialog;
                ScopedEnv answer{{"FAKE_KDIALOG_ANSWER",
                                  QFile::encodeName(h.path(QStringLiteral("a.mp4")) + u'\n'
                                                    + h.path(QStringLiteral("b.mp4")))}};
                click(h.tab->multiBrowseButton());
                QCOMPARE(h.tab->selectedFiles().size(), 2);
            }
        } else {
            h.tab->modeButton(SourceMode::Batch)->setChecked(true);
            if (what == u"nothing") {
                // The folder exists and isn't empty, but a text file and a picture count neither
                // as video for the compress and DaVinci tabs nor as media for the audio tab. That
                // separates "nothing found" from "no folder".
                QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("v")));
                writeFile(h.path(QStringLiteral("v/notes.txt")));
                writeFile(h.path(QStringLiteral("v/photo.jpg")));
                h.tab->folderPicker()->set(h.path(QStringLiteral("v")));
            } else if (what == u"missing") {
                h.tab->folderPicker()->set(h.path(QStringLiteral("gone")));
            }
        }
        click(h.tab->startButton());

        QFETCH(int, box);
        // A folder's box comes once its scan is over.
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(int(boxes.boxes.first().kind), box);
        QTEST(boxes.boxes.first().title, "title");
        QTEST(boxes.boxes.first().text, "text");
        // Nothing changed: the earlier log stays, the tab is idle and nothing ran.
        QCOMPARE(h.log(), QStringLiteral("earlier batch\n"));
        QVERIFY(isIdle(*h.tab));
        QVERIFY(h.statuses.isEmpty());
        // This check means something because FAKE_TOOL_RUNS was set above; a run of the fake would
        // have left a line in the file.
        QVERIFY(ffmpeg.runs().isEmpty());
    }

    // Up to two names are spelt out and the rest are counted: five files show a.mp4 and b.mp4,
    // then 5 - 2 = 3 more. The row with 0 stands for a chooser that was closed without a choice.
    void multiFileSelectionSummary_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one") << 1 << "1 file(s): a.mp4";
        QTest::newRow("two") << 2 << "2 file(s): a.mp4, b.mp4";
        QTest::newRow("five") << 5 << "5 file(s): a.mp4, b.mp4 … +3 more";
        QTest::newRow("chooser closed") << 0 << "No files selected";
    }
    void multiFileSelectionSummary()
    {
        QFETCH(int, count);
        Harness h;
        FakeKdialog kdialog;
        h.tab->modeButton(SourceMode::Multi)->setChecked(true);
        QVERIFY(h.tab->multiRow()->isVisible());
        QVERIFY(!h.tab->filePicker()->isVisible());
        {
            // An earlier choice, which the next one replaces or (when closed) empties.
            ScopedEnv answer{{"FAKE_KDIALOG_ANSWER", "/v/x.mp4\n/v/y.mp4\n/v/z.mp4"}};
            // The case creates none of these paths. Choosing them is still accepted, because
            // missing files are reported at Start and not when they are picked.
            click(h.tab->multiBrowseButton());
            QCOMPARE(h.tab->selectedFiles().size(), 3);
        }
        QStringList paths;
        // Counts up from the letter a, so a count of 2 gives /v/a.mp4 and /v/b.mp4, and 0 leaves
        // the list empty.
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/v/%1.mp4").arg(QChar(u'a' + i));
        // An exit code of 1 with no answer is how the fake chooser reports being closed. The
        // expected selection is then empty, so closing the chooser drops the three earlier files
        // and doesn't keep them.
        ScopedEnv answer{{"FAKE_KDIALOG_ANSWER", QFile::encodeName(paths.join(u'\n'))},
                         {"FAKE_KDIALOG_EXIT", count ? "0" : "1"}};
        click(h.tab->multiBrowseButton());
        QCOMPARE(h.tab->selectedFiles(), paths);
        QTEST(h.tab->selectionLabel()->text(), "summary");
        // The selection outlives a switch of mode.
        h.tab->modeButton(SourceMode::Single)->setChecked(true);
        h.tab->modeButton(SourceMode::Multi)->setChecked(true);
        QCOMPARE(h.tab->selectedFiles(), paths);
    }

    // The expected order is 10, 2, A, a, b: names are compared character by character, so "10"
    // comes before "2" and capitals before small letters. Neither the numeric value nor the locale
    // plays a part. A.mov and a.MOV give outputs that differ only in case, so the case needs a
    // file system that tells them apart.
    void folderBatchInCodePointOrder()
    {
        FakeFfmpeg ffmpeg;
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        for (const char *name :
             {"b.mov", "A.mov", "a.MOV", "10.mov", "2.mov", "notes.txt", "sub/x.mov"})
            writeFile(folder + u'/' + QString::fromLatin1(name));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        QVERIFY(h.tab->folderPicker()->isVisible());
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        // Checked straight after the click, with no event loop turn in between, so Start has to
        // mark the tab as running before it returns.
        QVERIFY(h.tab->isRunning());
        QTRY_VERIFY(isIdle(*h.tab));

        QString expected;
        QStringList statuses;
        for (const char *name : {"10", "2", "A", "a", "b"}) {
            // Only the lower-case a was written with the extension .MOV; it belongs to the batch
            // all the same, so extensions are matched without regard to case.
            const QString source = QString::fromLatin1(name)
                                   + (name[0] == 'a' ? QStringLiteral(".MOV")
                                                     : QStringLiteral(".mov"));
            const QString out = folder + u'/' + QString::fromLatin1(name)
                                + QStringLiteral("_compressed.mp4");
            // The expected text is put together after the batch has ended, since doneLines is
            // given the paths of the source and the finished output.
            expected += startedCompress(source, out)
                        + doneLines(QStringLiteral("\n✅  Done: %1\n").arg(source),
                                    folder + u'/' + source,
                                    out)
                        + u'\n';
            statuses << QStringLiteral("Compressing: ") + source;
            QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        }
        // The one file counted is sub/x.mov. It takes no part in the batch, and notes.txt is
        // neither converted nor mentioned.
        QCOMPARE(h.log(),
                 QStringLiteral("ℹ  1 subfolder not included (1 file) — tick Include subfolders\n")
                     + expected);
        // A slow read of the sources at Start (a busy machine) may count itself first.
        const QStringList said = h.statuses.filter(
            QRegularExpression(QStringLiteral("^(?!Reading the files… )")));
        QCOMPARE(said, statuses << QStringLiteral("✅  All files compressed."));
        QVERIFY(h.tab->resolvedLabel()->text().isEmpty());
        QVERIFY(tempFiles(folder).isEmpty());
    }

    // A tree as households keep it goes through with its folders repeated below the output
    // folder, and a second run with "Skip files already done" makes nothing.
    void folderTreeMirroredThenSkipped_data()
    {
        // In outText, "<abs>" is replaced by an absolute folder outside the tree, a plain name is
        // taken relative to the chosen top folder, and an empty text puts outputs beside their
        // sources. The outputs are listed in the order the batch takes the sources: files of a
        // folder first, then its subfolders.
        QTest::addColumn<QString>("outText");
        QTest::addColumn<QString>("outTop"); // below the harness's folder
        QTest::addColumn<QString>("base");   // rename numbering's base name, if on
        QTest::addColumn<QStringList>("outputs");
        const QStringList patterned = {"b_compressed.mp4",
                                       "2024/x_compressed.mp4",
                                       "2024/Summer/Day 1/a_compressed.mp4",
                                       "2024/Summer/Day 2/a_compressed.mp4"};
        QTest::newRow("output folder elsewhere") << "<abs>"
                                                 << "out"
                                                 << "" << patterned;
        QTest::newRow("output folder inside the tree") << "exports"
                                                       << "Videos/exports"
                                                       << "" << patterned;
        QTest::newRow("beside the sources") << ""
                                            << "Videos"
                                            << "" << patterned;
        // One counter runs through the whole tree and doesn't restart per folder: the top folder
        // gets 001, 2024 gets 002, and the two day folders get 003 and 004. The folders are still
        // mirrored, so the number alone doesn't say where a file went.
        QTest::newRow("rename numbering across the tree")
            << "<abs>"
            << "out"
            << "trip"
            << QStringList{"trip001.mp4",
                           "2024/trip002.mp4",
                           "2024/Summer/Day 1/trip003.mp4",
                           "2024/Summer/Day 2/trip004.mp4"};
    }
    void folderTreeMirroredThenSkipped()
    {
        QFETCH(QString, outText);
        QFETCH(QString, outTop);
        QFETCH(QString, base);
        QFETCH(QStringList, outputs);
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        Harness h;
        BoxRecorder boxes;
        const QString root = h.path(QStringLiteral("Videos"));
        const QStringList sources = {"b.mov",
                                     "2024/x.mp4",
                                     "2024/Summer/Day 1/a.mov",
                                     "2024/Summer/Day 2/a.mov"};
        // The extra entries must leave no trace: a hidden folder is not entered, a text file is
        // not a source, and an empty folder gets no counterpart below the output folder.
        writeTree(root, sources + QStringList{".hidden/h.mov", "notes.txt", "2024/Empty/"});
        // Two links to folders, the second leading back to the root. Following the first would
        // convert 2024 twice, and following the second would walk in a circle, so the four sources
        // expected below also show that links aren't followed.
        QVERIFY(QFile::link(root + QStringLiteral("/2024"), root + QStringLiteral("/link")));
        QVERIFY(QFile::link(root, root + QStringLiteral("/2024/loop")));
        // Taken before Start, with a time for each file, so that the comparison after the batch
        // notices changed sources as well as extra files.
        const QMap<QString, QDateTime> before = treeFiles(h.path({}));

        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        QVERIFY(h.tab->folderOptionsRow()->isVisible());
        QVERIFY(!h.tab->subfoldersCheck()->isChecked());
        QVERIFY(!h.tab->skipDoneCheck()->isChecked());
        h.tab->folderPicker()->set(root);
        h.tab->outputPicker()->set(outText == u"<abs>" ? h.path(QStringLiteral("out")) : outText);
        if (!base.isEmpty()) {
            click(h.tab->renameCheck());
            h.tab->baseEntry()->setText(base);
        }
        click(h.tab->subfoldersCheck());
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        QVERIFY(boxes.boxes.isEmpty());

        QStringList started;
        const QString log = h.log();
        // Captures the name and the output path of each "▶" block. Only the name is compared,
        // which is why a.mov is expected twice, once for each day folder.
        static const QRegularExpression STARTED(QStringLiteral("▶  (.*)\n   → (.*)\n"));
        for (auto it = STARTED.globalMatch(log); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            started << match.captured(1);
        }
        QCOMPARE(started, QStringList({"b.mov", "x.mp4", "a.mov", "a.mov"}));
        // Two sources called a.mov would clash in a single folder. Mirroring keeps their outputs
        // apart, so no warning about a shared name may appear, nor a note about subfolders left
        // out.
        QVERIFY2(!log.contains(u'⚠') && !log.contains(u'ℹ'), qPrintable(log));
        QCOMPARE(outcomeCounts(h.tab->jobStatus()->label()->text()), QStringLiteral("4 files done"));
        QMap<QString, QDateTime> written = treeFiles(h.path({}));
        // remove() returns the number of entries taken out, so 0 means that an expected output is
        // missing. What remains after the loop has to equal the snapshot, which rules out stray
        // files, leftover temporary files and touched sources.
        for (const QString &output : outputs)
            QVERIFY2(written.remove(outTop + u'/' + output), qPrintable(output));
        QCOMPARE(written, before);

        // Run again: every source is done, and an earlier run's outputs beside the sources
        // are not taken for new ones.
        const QMap<QString, QDateTime> afterFirst = treeFiles(h.path({}));
        // The record of runs is appended to across batches, so it stands at 4 after the first one
        // and has to stay at 4 after the second.
        QCOMPARE(ffmpeg.encodes(), 4);
        click(h.tab->skipDoneCheck());
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        QCOMPARE(treeFiles(h.path({})), afterFirst);
        QCOMPARE(ffmpeg.encodes(), 4);
        QCOMPARE(h.log().count(QStringLiteral("⏭  Skipped ")), 4);
        // When the outputs lie beside the sources, the second scan meets eight files and first
        // reports the four it leaves out as outputs. In the other rows, among them the one with
        // exports inside the tree, the log opens directly with the first skipped source.
        QVERIFY(h.log().startsWith(outTop == u"Videos" ? QStringLiteral("ℹ  Left out 4 files")
                                                       : QStringLiteral("⏭  Skipped b.mov — "
                                                                        "already done as ")));
        QCOMPARE(h.tab->jobStatus()->label()->text(), QStringLiteral("0 done, 4 skipped"));
    }

    // With the box off, the batch is the top folder's as ever, and the log says what the
    // subfolders hold.
    void subfoldersLeftOutAreSaid()
    {
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        Harness h;
        BoxRecorder boxes;
        const QString root = h.path(QStringLiteral("v"));
        // Two top-level subfolders hold three videos: day1 counts a.mov and the nested deep/b.mov,
        // and day2 counts c.mp4. The folder deep is not counted as a third subfolder, and the
        // hidden folder and the text file are ignored.
        writeTree(root, {"day1/a.mov", "day1/deep/b.mov", "day2/c.mp4", ".hidden/d.mov", "t.txt"});
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(root);
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Nothing found"));
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("No video files found in that folder.\n\n2 subfolders inside it "
                                "hold 3 files — tick “Include subfolders” to take them."));

        // With one video at the top there is something to convert, so the same fact moves from the
        // message box to the first line of the log. The number of boxes therefore stays at 1 and
        // just this one file is encoded.
        writeFile(root + QStringLiteral("/top.mov"));
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(h.log().startsWith(QStringLiteral(
                     "ℹ  2 subfolders not included (3 files) — tick Include subfolders\n\n▶  "
                     "top.mov\n")),
                 qPrintable(h.log()));
        QCOMPARE(ffmpeg.encodes(), 1);
    }

    // "Skip files already done" redoes a source whose output is older than it, and never takes
    // that output for a source of its own, nor refuses to replace it; one of an earlier run,
    // newer than its source, is skipped.
    void skipDoneRedoesStaleOutputs()
    {
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        Harness h;
        const QString root = h.path(QStringLiteral("v"));
        // The outputs are written before their sources, with a short wait between, so both start
        // out older. other_compressed.mp4 then gets a time 60 seconds ahead and counts as done,
        // while clip_compressed.mp4 stays stale and has to be made again.
        writeTree(root, {"clip_compressed.mp4", "other_compressed.mp4"});
        QTest::qWait(20);
        writeTree(root, {"clip.mov", "other.mov"});
        QFile later(root + QStringLiteral("/other_compressed.mp4"));
        // setFileTime() works only on an open file, and ReadWrite opens it without emptying it.
        QVERIFY(later.open(QIODevice::ReadWrite));
        QVERIFY(later.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                  QFileDevice::FileModificationTime));
        later.close();
        QVERIFY(recordAsMade(*h.tab, later.fileName()));
        QVERIFY(recordAsMade(*h.tab, root + QStringLiteral("/clip_compressed.mp4")));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(root);
        click(h.tab->skipDoneCheck());
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        // Both outputs are first left out as sources, since they sit in the folder being scanned.
        // clip.mov is then encoded and its old output goes to the Trash, while other.mov is
        // skipped, so the batch ends with one done and one skipped.
        QCOMPARE(h.log(),
                 QStringLiteral("ℹ  Left out 2 files that are the outputs of other files beside "
                                "them (clip_compressed.mp4, …).\n")
                     + startedCompress(QStringLiteral("clip.mov"),
                                       root + QStringLiteral("/clip_compressed.mp4"))
                     + QStringLiteral("♻  Replaced clip_compressed.mp4 — the older file is in "
                                      "the Trash\n")
                     + doneLines(QStringLiteral("\n✅  Done: clip.mov\n"),
                                 root + QStringLiteral("/clip.mov"),
                                 root + QStringLiteral("/clip_compressed.mp4"))
                     + QStringLiteral("\n⏭  Skipped other.mov — already done as "
                                      "other_compressed.mp4\n"));
        QCOMPARE(ffmpeg.encodes(), 1);
        // After the batch the pair no longer counts as stale, so another run with the same box
        // ticked would have a reason to skip clip.mov.
        QVERIFY(isUpToDate(root + QStringLiteral("/clip_compressed.mp4"),
                           root + QStringLiteral("/clip.mov")));
        QCOMPARE(h.tab->jobStatus()->label()->text(), QStringLiteral("1 done, 1 skipped"));
    }

    // A folder's listing, or the chosen files, are looked at off the window's thread: Start
    // comes back at once with the tab busy and the earlier log still there; Cancel meanwhile
    // drops the look.
    void sourceCheckLeavesTheWindowFree_data()
    {
        // A column of type SourceMode needs the metatype declaration near the top of the file;
        // without it the enum can't be stored in the test table.
        QTest::addColumn<SourceMode>("mode");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("folder") << SourceMode::Batch << false;
        QTest::newRow("folder, Cancel meanwhile") << SourceMode::Batch << true;
        QTest::newRow("chosen files") << SourceMode::Multi << false;
        QTest::newRow("chosen files, Cancel meanwhile") << SourceMode::Multi << true;
    }
    void sourceCheckLeavesTheWindowFree()
    {
        QFETCH(SourceMode, mode);
        QFETCH(bool, cancel);
        FakeFfmpeg ffmpeg;
        Harness h;
        BoxRecorder boxes;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder));
        QList<QUrl> files;
        for (const char *name : {"a.mp4", "b.mp4"}) {
            files << QUrl::fromLocalFile(folder + u'/' + QLatin1String(name));
            writeFile(files.last().toLocalFile());
        }
        // Dropping decides the mode by itself: a folder switches the tab to Batch and several
        // files switch it to Multi, which the next line confirms before the batch is started.
        h.tab->takeDrop(mode == SourceMode::Batch ? QList<QUrl>{QUrl::fromLocalFile(folder)}
                                                  : files);
        QVERIFY(h.tab->modeButton(mode)->isChecked());
        // Clears whatever the drop may have logged, so that the exact comparisons below see the
        // seeded line and nothing else.
        h.tab->log()->clear();
        h.tab->log()->append(QStringLiteral("earlier batch"));
        {
            // With every pool thread held, the look at the sources can't finish inside this block.
            // The checks therefore see the tab between Start and the result at a point that
            // doesn't depend on how fast the machine is.
            HeldPool pool;
            click(h.tab->startButton());
            QVERIFY(h.tab->isRunning());
            QVERIFY(!h.tab->startButton()->isEnabled());
            QVERIFY(h.tab->cancelButton()->isEnabled());
            QCOMPARE(h.log(), QStringLiteral("earlier batch\n"));
            if (cancel) {
                click(h.tab->cancelButton());
                // The tab is idle at once, though the look it dropped is still waiting in the
                // pool. Its late result, delivered after the block, must neither start a batch nor
                // write a status.
                QVERIFY(isIdle(*h.tab));
            }
        }
        // The look is over; whatever it posted is handled now.
        QCoreApplication::processEvents();
        QTRY_VERIFY(isIdle(*h.tab));
        QVERIFY(boxes.boxes.isEmpty());
        if (cancel) {
            QCOMPARE(h.log(), QStringLiteral("earlier batch\n"));
            QCOMPARE(h.statuses, QStringList{"Cancelled."});
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a_compressed.mp4")));
            return;
        }
        QString expected;
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")})
            expected += startedCompress(name + QStringLiteral(".mp4"),
                                        folder + u'/' + name + QStringLiteral("_compressed.mp4"))
                        + doneLines(QStringLiteral("\n✅  Done: %1.mp4\n").arg(name),
                                    folder + u'/' + name + QStringLiteral(".mp4"),
                                    folder + u'/' + name + QStringLiteral("_compressed.mp4"))
                        + u'\n';
        // The seeded line is gone: the earlier log is cleared once the sources have been checked,
        // not when Start is clicked.
        QCOMPARE(h.log(), expected);
    }

    // The tabs differ in what a relative folder means: for the compress tab it is beside the
    // source, for the audio and DaVinci tabs below the program's working folder. They also log the
    // target differently: compress gives the full path, audio gives the path as typed, and DaVinci
    // gives the file name alone. {root} stands for the harness's folder, which is known only at
    // run time.
    void outputFolderRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("out"); // relative to the test's folder
        QTest::addColumn<QString>("started");
        QTest::newRow("compress, empty: beside the source")
            << "compress"
            << ""
            << "src/clip_compressed.mp4"
            << "\n▶  clip.mp4\n   → {root}/src/clip_compressed.mp4\n";
        QTest::newRow("compress, relative: beside the source")
            << "compress"
            << "exports"
            << "src/exports/clip_compressed.mp4"
            << "\n▶  clip.mp4\n   → {root}/src/exports/clip_compressed.mp4\n";
        QTest::newRow("compress, absolute")
            << "compress"
            << "{root}/abs/deep"
            << "abs/deep/clip_compressed.mp4"
            << "\n▶  clip.mp4\n   → {root}/abs/deep/clip_compressed.mp4\n";
        QTest::newRow("audio, empty: beside the source")
            << "audio"
            << ""
            << "src/clip_audio.wav"
            << "\n▶  clip.mp4  →  {root}/src/clip_audio.wav\n";
        QTest::newRow("audio, relative: under the working folder")
            << "audio"
            << "exports"
            << "work/exports/clip_audio.wav"
            << "\n▶  clip.mp4  →  exports/clip_audio.wav\n";
        QTest::newRow("davinci, relative: under the working folder")
            << "davinci"
            << "exports"
            << "work/exports/clip_davinci.mp4"
            << "\n▶  clip.mp4  →  clip_davinci.mp4\n";
    }
    void outputFolderRules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        FakeFfmpeg ffmpeg;
        Harness h(kind);
        const QString root = h.dir.path();
        QVERIFY(QDir().mkpath(h.path(QStringLiteral("work"))));
        QVERIFY(QDir().mkpath(h.path(QStringLiteral("src"))));
        writeFile(h.path(QStringLiteral("src/clip.mp4")));
        const QString cwd = QDir::currentPath();
        // The working folder belongs to the whole process. It stays changed until the job has run,
        // so that relative outputs land in work, and is put back before the checks so that a
        // failing one can't leave it behind.
        QDir::setCurrent(h.path(QStringLiteral("work")));
        h.tab->outputPicker()->set(text.replace(QStringLiteral("{root}"), root));
        runSingle(*h.tab, h.path(QStringLiteral("src/clip.mp4")));
        QDir::setCurrent(cwd);

        QFETCH(QString, out);
        QFETCH(QString, started);
        QVERIFY(QFileInfo::exists(h.path(out)));
        QVERIFY2(h.log().startsWith(started.replace(QStringLiteral("{root}"), root)),
                 qPrintable(h.log()));
    }

    void renameNumberingPerBatch()
    {
        FakeFfmpeg ffmpeg;
        Harness h;
        FakeKdialog kdialog;
        QStringList sources;
        for (const char *name : {"x.mov", "y.mov", "z.mov"}) {
            sources << h.path(QString::fromLatin1(name));
            writeFile(sources.last());
        }
        ScopedEnv answer{{"FAKE_KDIALOG_ANSWER", QFile::encodeName(sources.join(u'\n'))}};
        h.tab->modeButton(SourceMode::Multi)->setChecked(true);
        click(h.tab->multiBrowseButton());
        h.tab->outputPicker()->set(QStringLiteral("out"));
        click(h.tab->renameCheck());
        QVERIFY(h.tab->renameFields()->isVisible());
        // Numbers are padded to at least three digits but not cut to three: starting at 999, the
        // next two are 1000 and 1001. The base name is untouched here, so the outputs begin with
        // "output".
        h.tab->startNumberEntry()->setText(QStringLiteral("999"));
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        for (const char *name : {"output999.mp4", "output1000.mp4", "output1001.mp4"})
            QVERIFY(QFileInfo::exists(h.path(QStringLiteral("out/") + QString::fromLatin1(name))));

        // Every batch numbers afresh from the entry.
        h.tab->baseEntry()->setText(QStringLiteral("  Party "));
        h.tab->startNumberEntry()->setText(QStringLiteral("7"));
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        for (const char *name : {"Party007.mp4", "Party008.mp4", "Party009.mp4"})
            QVERIFY(QFileInfo::exists(h.path(QStringLiteral("out/") + QString::fromLatin1(name))));

        click(h.tab->renameCheck());
        QVERIFY(!h.tab->renameFields()->isVisible());
    }

    void formIsReadForEachSource()
    {
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        {
            Harness h;
            FakeKdialog kdialog;
            writeFile(h.path(QStringLiteral("a.mov")));
            writeFile(h.path(QStringLiteral("b.mov")));
            ScopedEnv answer{{"FAKE_KDIALOG_ANSWER",
                              QFile::encodeName(h.path(QStringLiteral("a.mov")) + u'\n'
                                                + h.path(QStringLiteral("b.mov")))}};
            h.tab->modeButton(SourceMode::Multi)->setChecked(true);
            click(h.tab->multiBrowseButton());
            // Registered before Start so that the first job can't slip past it. By the time it
            // moves the slider, the first job's arguments are already fixed with 23; the second
            // source reads the form afresh and gets 40.
            whenFirstJobStarts(*h.tab, [&] { h.compress()->crfSlider()->setValue(40); });
            click(h.tab->startButton());
            QTRY_VERIFY(isIdle(*h.tab));
        }
        QList<QStringList> runs = ffmpeg.runs();
        QCOMPARE(runs.size(), 2);
        // Position 6 holds the value of the quality setting, so a change in the order of the
        // arguments has to be carried over to these two lines.
        QCOMPARE(runs.at(0).at(6), QStringLiteral("23"));
        QCOMPARE(runs.at(1).at(6), QStringLiteral("40"));

        // The DaVinci preset is fixed at Start for the whole batch.
        QFile::remove(ffmpeg.runsFile);
        Harness h(QStringLiteral("davinci"));
        QVERIFY(QDir().mkpath(h.path(QStringLiteral("v"))));
        writeFile(h.path(QStringLiteral("v/a.mov")));
        writeFile(h.path(QStringLiteral("v/b.mov")));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(h.path(QStringLiteral("v")));
        click(h.tab->startButton());
        auto *davinci = static_cast<DavinciTab *>(h.tab.get());
        // The harness chose preset 0, and the box moves to preset 1 right after Start, before the
        // sources have been dealt with. The description follows the box at once, while both runs
        // have to keep the preset that was set when Start was clicked.
        davinci->presetBox()->setCurrentIndex(1);
        QCOMPARE(davinci->descriptionLabel()->text(), DavinciTab::PRESETS.at(1).description);
        QTRY_VERIFY(isIdle(*h.tab));
        runs = ffmpeg.runs();
        QCOMPARE(runs.size(), 2);
        for (const QStringList &run : runs) {
            QVERIFY(run.contains(QStringLiteral("slow")));
            QVERIFY(run.contains(QStringLiteral("-vf")));
        }
        QVERIFY(QFileInfo::exists(h.path(QStringLiteral("v/b_davinci.mp4"))));
    }

    void cancelDuringARealEncode()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("slow.mp4"));
        QVERIFY(QFile::copy(m_home.filePath(QStringLiteral("slow_source.mp4")), source));
        const QString out = h.path(QStringLiteral("slow_compressed.mp4"));
        // Stands where the encode would put its result, to show that the job works in a temporary
        // file and leaves this one alone until it has succeeded.
        writeFile(out, "an earlier good output");
        // A slow preset stretches the encode, so that Cancel arrives while ffmpeg is still
        // working.
        h.compress()->presetBox()->setCurrentText(QStringLiteral("veryslow"));
        h.tab->filePicker()->set(source);
        click(h.tab->startButton());
        // ffmpeg's progress text shows that frames are being encoded. Cancelling earlier would
        // test a job that has hardly begun.
        QTRY_VERIFY2_WITH_TIMEOUT(h.log().contains(QStringLiteral("frame=")),
                                  qPrintable(h.log()),
                                  60000);
        QCOMPARE(tempFiles(h.dir.path()).size(), 1);
        click(h.tab->cancelButton());
        // The tab becomes idle and counts the source as stopped inside the click, while the child
        // may still be shutting down. The "Stopped" line is written later, when the process has
        // ended, hence the separate wait.
        QVERIFY(isIdle(*h.tab));
        // What Cancel stopped is not a failure, in the log or in the counts beside the bar.
        QCOMPARE(h.tab->jobStatus()->label()->text(), QStringLiteral("0 files done, 1 stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(h.log().contains(QStringLiteral("⏹  Stopped: slow.mp4")), 10000);

        const QString log = h.log();
        const qsizetype cancelAt = log.indexOf(QStringLiteral("\n⛔  Cancelled by user.\n\n"));
        QVERIFY(cancelAt > 0);
        // Ending on this line means that no result of the job is logged after it, and the cancel
        // line found above has to come earlier in the text.
        QVERIFY(log.endsWith(QStringLiteral("\n⏹  Stopped: slow.mp4\n\n")));
        QVERIFY(!log.contains(QStringLiteral("Done")));
        QVERIFY(!log.contains(QStringLiteral("Failed")));
        QCOMPARE(h.tab->jobStatus()->label()->text(), QStringLiteral("0 files done, 1 stopped"));
        // A cancelled batch is not reported complete.
        QCOMPARE(h.statuses, QStringList({"Compressing: slow.mp4", "Cancelled."}));
        QVERIFY(isIdle(*h.tab));
        QVERIFY(h.tab->resolvedLabel()->text().isEmpty());
        QTRY_VERIFY(childPids().isEmpty());
        // No broken file under the output's name, and the earlier one survives.
        QCOMPARE(readFile(out), QByteArray("an earlier good output"));
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
    }

    void cancelledJobIsStoppedWhateverItsExitStatus()
    {
        FakeFfmpeg ffmpeg;
        // The tool hangs until it is asked to stop and then exits with 0, as a successful job
        // would. The source still has to be logged as stopped, with no output kept, so the
        // cancellation counts for more than the exit code.
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"},
                      {"FAKE_TOOL_TERM_EXIT", "0"},
                      {"FAKE_TOOL_OUT", "last words\n"}};
        Harness h(QStringLiteral("audio"));
        writeFile(h.path(QStringLiteral("clip.mp4")));
        h.tab->filePicker()->set(h.path(QStringLiteral("clip.mp4")));
        click(h.tab->startButton());
        // The tool's own output in the log proves that it is running; a cancel before that would
        // not exercise its exit status.
        QTRY_VERIFY(h.log().contains(QStringLiteral("last words")));
        click(h.tab->cancelButton());
        QTRY_VERIFY(h.log().contains(QStringLiteral("\n⏹  Stopped: clip.mp4\n")));
        // This tab writes no cancel line.
        QVERIFY(!h.log().contains(QStringLiteral("⛔")));
        QVERIFY(!h.log().contains(QStringLiteral("❌")));
        QCOMPARE(h.statuses, QStringList({"Processing: clip.mp4", "Cancelled."}));
        QVERIFY(!QFileInfo::exists(h.path(QStringLiteral("clip_audio.wav"))));
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
    }

    void lateEndOfACancelledJobLeavesTheNewBatchAlone()
    {
        // A job that ignores the termination signal ends only when it is killed, seconds later.
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_IGNORE_TERM", "1"}};
        Harness h;
        FakeKdialog kdialog;
        for (const char *name : {"old.mov", "new1.mov", "new2.mov"})
            writeFile(h.path(QString::fromLatin1(name)));
        h.tab->filePicker()->set(h.path(QStringLiteral("old.mov")));
        click(h.tab->startButton());
        // Its job under way, past the reading of the source at Start.
        QTRY_COMPARE(tempFiles(h.dir.path()).size(), 1);
        QTRY_COMPARE(childPids().size(), 1);
        click(h.tab->cancelButton());

        // The new batch is chosen and started while the old child is still alive, which is the
        // overlap this case is about.
        ScopedEnv answer{{"FAKE_KDIALOG_ANSWER",
                          QFile::encodeName(h.path(QStringLiteral("new1.mov")) + u'\n'
                                            + h.path(QStringLiteral("new2.mov")))}};
        h.tab->modeButton(SourceMode::Multi)->setChecked(true);
        click(h.tab->multiBrowseButton());
        click(h.tab->startButton());
        QTRY_VERIFY(h.log().contains(QStringLiteral("new1.mov")));
        // One child is the cancelled job waiting to be killed, the other is the hanging job for
        // new1.mov.
        QTRY_COMPARE(childPids().size(), 2);

        // The old child is killed after its grace time; its end must not start new2.
        QTRY_COMPARE_WITH_TIMEOUT(childPids().size(), 1, KILL_GRACE_MS + 5000);
        // Gives a wrongly started job for new2.mov time to show up; without the pause the checks
        // below could pass before it did.
        QTest::qWait(200);
        QCOMPARE(childPids().size(), 1);
        // The queue holds only sources that haven't started. new1.mov has left it, so new2.mov
        // alone must remain: had the old job's end been taken for the end of new1.mov, the queue
        // would be empty.
        QCOMPARE(h.tab->queue(), QStringList{h.path(QStringLiteral("new2.mov"))});
        QVERIFY(h.tab->isRunning());
        QVERIFY(h.log().contains(QStringLiteral("new1.mov")));
        QVERIFY(!h.log().contains(QStringLiteral("new2.mov")));
        QVERIFY(!h.log().contains(QStringLiteral("old.mov")));
        QVERIFY(!QFileInfo::exists(h.path(QStringLiteral("old_compressed.mp4"))));

        // The job for new1.mov hangs by design, so it is cancelled here and not left running when
        // the harness goes.
        click(h.tab->cancelButton());
    }

    void failingSourceInABatchKeepsEarlierOutputs()
    {
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/c.mp4"))); // a sub-folder that matches
        QVERIFY(QFile::copy(m_home.filePath(QStringLiteral("clip.mp4")),
                            folder + QStringLiteral("/a.mp4")));
        // 4096 bytes of the letter x under a video's name: the file is found and handed to ffmpeg,
        // which can't read it as a video.
        writeFile(folder + QStringLiteral("/b.mp4"), QByteArray(4096, 'x'));
        QVERIFY(QFile::copy(m_home.filePath(QStringLiteral("clip.mp4")),
                            folder + QStringLiteral("/d.mp4")));
        writeFile(folder + QStringLiteral("/b_compressed.mp4"), "an earlier good output");
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*h.tab), 60000);

        const QString log = h.log();
        for (const char *line : {"\n✅  Done: a.mp4\n",
                                 "\n❌  Failed: b.mp4\n",
                                 "\n❌  Failed: c.mp4\n",
                                 "\n✅  Done: d.mp4\n"})
            QVERIFY2(log.contains(QString::fromUtf8(line)), line);
        // Shows that the batch went on after two failures, and that d.mp4 was started only once
        // the result of c.mp4 was known.
        QVERIFY(log.indexOf(QStringLiteral("Failed: c.mp4"))
                < log.indexOf(QStringLiteral("▶  d.mp4")));
        // The closing status reads the same when some sources failed; failures show in the log, so
        // this line must not be taken as proof of success.
        QCOMPARE(h.statuses.last(), QStringLiteral("✅  All files compressed."));
        QCOMPARE(readFile(folder + QStringLiteral("/b_compressed.mp4")),
                 QByteArray("an earlier good output"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/c_compressed.mp4")));
        QCOMPARE(stream(probe(folder + QStringLiteral("/d_compressed.mp4")), QStringLiteral("video"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("h264"));
        QVERIFY(tempFiles(folder).isEmpty());
    }

    void noFfmpegAtAll()
    {
        ToolPath tools;
        const QByteArray oldPath = qgetenv("PATH");
        // PATH consists of just the empty tool folder, so an ffmpeg installed on the machine can't
        // be found either. The batch looks the tool up while it runs, so the old value comes back
        // only after the tab is idle.
        qputenv("PATH", QFile::encodeName(tools.path()));
        Harness h(QStringLiteral("davinci"));
        QVERIFY(QDir().mkpath(h.path(QStringLiteral("v"))));
        writeFile(h.path(QStringLiteral("v/a.mp4")));
        writeFile(h.path(QStringLiteral("v/b.mp4")));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(h.path(QStringLiteral("v")));
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        qputenv("PATH", oldPath);

        const QString log = h.log();
        // One error per source: a tool that is missing doesn't end the batch at the first file,
        // and the closing status still appears.
        QCOMPARE(log.count(QStringLiteral("[ERROR] ")), 2);
        QVERIFY(log.contains(QStringLiteral("\n❌  a.mp4\n")));
        QVERIFY(log.contains(QStringLiteral("\n❌  b.mp4\n")));
        QCOMPARE(h.statuses.last(), QStringLiteral("✅  DaVinci Safe conversion complete."));
        // Hidden files are listed too, so that a temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(h.path(QStringLiteral("v"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.mp4", "b.mp4"}));
    }

    // Four ways in which an output's path can lead to a source: by numbering, by numbering through
    // a linked folder, by the name pattern, and by a link standing under the output's name. In the
    // two link rows the paths differ as text, so comparing strings would not be enough.
    void aSourceIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("numbered into the sources' folder") << "rename";
        QTest::newRow("numbered into a link to the sources' folder") << "linked folder";
        QTest::newRow("name pattern meets another source") << "pattern";
        QTest::newRow("output name is a link to a source") << "linked file";
    }
    void aSourceIsNeverReplaced()
    {
        QFETCH(QString, setup);
        FakeFfmpeg ffmpeg;
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder));
        QStringList sources;
        QString victim;
        if (setup == u"pattern") {
            // The output of a.mp4 would be called a_compressed.mp4, which is itself a source here,
            // so a.mp4 is the one that has to fail.
            sources = {QStringLiteral("a.mp4"), QStringLiteral("a_compressed.mp4")};
            victim = QStringLiteral("a.mp4");
        } else {
            // These are the names that numbering from 1 with the base "video" produces, so the
            // first output would fall on video001.mp4, its own source.
            sources = {QStringLiteral("video001.mp4"), QStringLiteral("video002.mp4")};
            victim = QStringLiteral("video001.mp4");
        }
        // Each source holds its own name, so the comparison after the batch also catches one
        // source overwritten with another's content.
        for (const QString &name : sources)
            writeFile(folder + u'/' + name, "source " + name.toUtf8());
        if (setup == u"rename" || setup == u"linked folder") {
            click(h.tab->renameCheck());
            h.tab->baseEntry()->setText(QStringLiteral("video"));
        }
        if (setup == u"linked folder") {
            QVERIFY(QFile::link(folder, h.path(QStringLiteral("link"))));
            h.tab->outputPicker()->set(h.path(QStringLiteral("link")));
        }
        if (setup == u"linked file") {
            QVERIFY(QDir().mkpath(h.path(QStringLiteral("out"))));
            // The link carries the output name of video002.mp4 but leads to video001.mp4. Writing
            // through it would destroy the first source while converting the second, so the victim
            // changes to video002.mp4.
            QVERIFY(QFile::link(folder + QStringLiteral("/video001.mp4"),
                                h.path(QStringLiteral("out/video002_compressed.mp4"))));
            h.tab->outputPicker()->set(h.path(QStringLiteral("out")));
            victim = QStringLiteral("video002.mp4");
        }
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));

        for (const QString &name : sources)
            QCOMPARE(readFile(folder + u'/' + name), "source " + name.toUtf8());
        const QString log = h.log();
        QVERIFY2(log.contains(QStringLiteral("is a source file of this batch")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("\n❌  Failed: %1\n").arg(victim)), qPrintable(log));
        QCOMPARE(h.statuses.last(), QStringLiteral("✅  All files compressed."));
        QVERIFY(tempFiles(folder).isEmpty());
    }

    // a.mov is taken first and gets a_compressed.mp4. a.mp4 leads to the same name and gets the
    // next free number, so neither result replaces the other, and the log names both files.
    void twoSourcesWithOneOutputNameBothSurvive()
    {
        FakeFfmpeg ffmpeg;
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/a.mov"));
        writeFile(folder + QStringLiteral("/a.mp4"));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/a_compressed.mp4")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/a_compressed (2).mp4")));
        QVERIFY(h.log().contains(QStringLiteral(
            "⚠  Another source of this batch is already saved as a_compressed.mp4; this one is "
            "saved as a_compressed (2).mp4.")));
        QVERIFY(h.log().contains(QStringLiteral("\n✅  Done: a.mp4\n")));
    }

    // Names as people and programs make them: place markers, names at the file system's
    // limit, names that are not valid text.
    void awkwardNamesGoThrough()
    {
        FakeFfmpeg ffmpeg;
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        // With .mov the source's name is 254 bytes, just inside the usual Linux limit of 255. Its
        // output would need 250 + 15 = 265 with "_compressed.mp4", so the name has to be
        // shortened.
        const QString longStem(250, u'x');
        writeTree(folder, {"%1 a.mov", "%1 a.mp4", longStem + ".mov"});
        // A lone byte E9 is not valid UTF-8, so a QString can't carry this name and back
        // unchanged. The file is therefore created and removed through the system calls with raw
        // bytes.
        const QByteArray bad = QFile::encodeName(folder) + "/caf\xe9.mov";
        // A failed open() returns -1, and close(-1) fails as well, so this single check covers
        // both calls.
        QVERIFY(::close(::open(bad.constData(), O_CREAT | O_WRONLY, 0600)) == 0);
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        ::unlink(bad.constData());
        const QString log = h.log();
        QVERIFY2(log.startsWith(QStringLiteral("⚠  Left out caf\uFFFD.mov: its name is not valid "
                                               "text, so it can't be opened by it. Rename it to "
                                               "convert it.\n")),
                 qPrintable(log));
        // Exactly one mention means that the file is reported as left out and then goes no
        // further: it is neither started nor listed as failed.
        QCOMPARE(log.count(QStringLiteral("caf\uFFFD")), 1);
        const QString fitted = fitFileName(longStem + QStringLiteral("_compressed.mp4"));
        QVERIFY(fitted.contains(QStringLiteral("…")));
        // QMap keeps its keys sorted, so the list has to be written in that order, with "(2)"
        // before ".mp4" because a blank sorts before a dot. The badly named file is missing from
        // it because it was unlinked just before.
        QCOMPARE(treeFiles(folder).keys(),
                 QStringList({QStringLiteral("%1 a.mov"),
                              QStringLiteral("%1 a.mp4"),
                              QStringLiteral("%1 a_compressed (2).mp4"),
                              QStringLiteral("%1 a_compressed.mp4"),
                              longStem + QStringLiteral(".mov"),
                              fitted}));
        QCOMPARE(outcomeCounts(h.tab->jobStatus()->label()->text()), QStringLiteral("3 files done"));
    }

    void outputThatCannotBeMovedIntoPlace()
    {
        FakeFfmpeg ffmpeg;
        Harness h;
        writeFile(h.path(QStringLiteral("clip.mov")));
        // Something removes the finished file before it is moved into place.
        ScopedEnv gone{{"FAKE_TOOL_REMOVE_LAST", "1"}};
        runSingle(*h.tab, h.path(QStringLiteral("clip.mov")));
        // The warning names the final path, not the temporary one, and the source then counts as
        // failed because no output reached its place.
        QVERIFY(h.log().contains(QStringLiteral("⚠  Could not save %1: ")
                                     .arg(h.path(QStringLiteral("clip_compressed.mp4")))));
        QVERIFY(h.log().endsWith(QStringLiteral("\n❌  Failed: clip.mov\n\n")));
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
    }

    // Whatever stands under an output's name is never destroyed: a file goes to the Trash, a
    // folder stays and the output takes the next free number.
    void existingFilesAreNeverDestroyed_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("a file")
            << false << "♻  Replaced clip_compressed.mp4 — the older file is in the Trash"
            << "clip_compressed.mp4";
        QTest::newRow("a folder") << true
                                  << "ℹ  Kept the existing clip_compressed.mp4 (it can't go to "
                                     "the Trash); saved as clip_compressed (2).mp4"
                                  << "clip_compressed (2).mp4";
    }

    void existingFilesAreNeverDestroyed()
    {
        QFETCH(bool, folder);
        QFETCH(QString, line);
        QFETCH(QString, savedAs);
        FakeFfmpeg ffmpeg;
        Harness h;
        // The Trash for files on the same file system lies below XDG_DATA_HOME. Pointing that into
        // the harness's folder keeps the user's own Trash out of it and lets the case look for the
        // old file under data/Trash/files.
        const ScopedEnv data{{"XDG_DATA_HOME", QFile::encodeName(h.path(QStringLiteral("data")))}};
        writeFile(h.path(QStringLiteral("clip.mov")));
        if (folder)
            QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("clip_compressed.mp4")));
        else
            writeFile(h.path(QStringLiteral("clip_compressed.mp4")), "the user's own file");
        runSingle(*h.tab, h.path(QStringLiteral("clip.mov")));
        // The note about the existing file has to stand directly before the "Done" line, so the
        // text is matched together with the blank line between them.
        QVERIFY2(h.log().contains(line + QStringLiteral("\n\n✅  Done: clip.mov\n")),
                 qPrintable(h.log()));
        QVERIFY(QFileInfo(h.path(savedAs)).isFile());
        if (folder)
            QVERIFY(QFileInfo(h.path(QStringLiteral("clip_compressed.mp4"))).isDir());
        else
            QCOMPARE(readFile(h.path(QStringLiteral("data/Trash/files/clip_compressed.mp4"))),
                     QByteArray("the user's own file"));
    }

    void outputFolderThatCannotBeCreated()
    {
        FakeFfmpeg ffmpeg;
        const QString started = ffmpeg.dir.filePath(QStringLiteral("started"));
        ScopedEnv env{{"FAKE_TOOL_STARTED", QFile::encodeName(started)}};
        Harness h;
        const QString folder = h.path(QStringLiteral("v"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/a.mp4"));
        writeFile(folder + QStringLiteral("/b.mp4"));
        // An ordinary file stands where a parent folder is needed, so blocker/out can't be
        // created, whoever runs the tests.
        writeFile(h.path(QStringLiteral("blocker")));
        h.tab->outputPicker()->set(h.path(QStringLiteral("blocker/out")));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        click(h.tab->startButton());
        QTRY_VERIFY(isIdle(*h.tab));
        const QString log = h.log();
        // Once per source: the folder is tried again for b.mp4 after a.mp4 has failed.
        QCOMPARE(log.count(QStringLiteral("could not create the output folder")), 2);
        QVERIFY(log.contains(QStringLiteral("\n❌  Failed: a.mp4\n")));
        QVERIFY(log.contains(QStringLiteral("\n❌  Failed: b.mp4\n")));
        // There is no "Compressing" status for either source, and the marker file checked next is
        // absent: the job ends before ffmpeg is started.
        QCOMPARE(h.statuses, QStringList{"✅  All files compressed."});
        QVERIFY(!QFileInfo::exists(started));
    }

    void sourceFolderThatCannotBeListed()
    {
        Harness h;
        BoxRecorder boxes;
        // Opens the temporary folder to other users for reading and entering. It is otherwise
        // private to its owner, and the lowered user below would then be stopped here, before
        // reaching the locked folder that the case is about.
        QFile::setPermissions(h.dir.path(), QFileDevice::Permissions(0x7755));
        const QString folder = h.path(QStringLiteral("locked.mp4"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/a.mp4"));
        QVERIFY(QFile::setPermissions(folder, {}));
        h.tab->modeButton(SourceMode::Batch)->setChecked(true);
        h.tab->folderPicker()->set(folder);
        // The superuser may list anything; the program runs as an ordinary user here.
        const bool root = ::geteuid() == 0;
        // Root passes permission checks, so the effective user is lowered for the scan. The scan
        // runs off the window's thread, so the change has to last until the box has appeared and
        // is undone only after that.
        if (root)
            QCOMPARE(::seteuid(65534), 0);
        QTest::mouseClick(h.tab->startButton(), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        if (root)
            QCOMPARE(::seteuid(0), 0);
        // Gives the owner access again, so that the temporary folder can be emptied and removed at
        // the end.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7700));

        QCOMPARE(boxes.boxes.first().kind, BoxKind::Warning);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Folder not readable"));
        QVERIFY(boxes.boxes.first().text.contains(folder));
        QVERIFY(isIdle(*h.tab));
    }

    void pathsReachFfmpegAbsolute()
    {
        FakeFfmpeg ffmpeg;
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(ffmpeg.runsFile)}};
        Harness h(QStringLiteral("audio"));
        // Names that a tool could read as an option or a protocol.
        writeFile(h.path(QStringLiteral("-i")));
        writeFile(h.path(QStringLiteral("concat:x.mp4")));
        const QString cwd = QDir::currentPath();
        // Makes the bare names "-i" and "concat:x.mp4" valid relative paths, which is the form in
        // which they are handed to the tab.
        QDir::setCurrent(h.dir.path());
        runSingle(*h.tab, QStringLiteral("-i"));
        runSingle(*h.tab, QStringLiteral("concat:x.mp4"));
        QDir::setCurrent(cwd);

        const QList<QStringList> runs = ffmpeg.runs();
        QCOMPARE(runs.size(), 2);
        // Position 2 is the input path. Being absolute, it begins with a slash, so ffmpeg can read
        // it neither as an option nor as a protocol prefix.
        QCOMPARE(runs.at(0).at(2), h.path(QStringLiteral("-i")));
        QCOMPARE(runs.at(1).at(2), h.path(QStringLiteral("concat:x.mp4")));
        for (const QStringList &run : runs)
            QVERIFY(run.last().startsWith(h.dir.path() + u'/'));
        // "-i" has no extension, so the whole name is the stem and gives -i_audio.wav; the other
        // name loses its .mp4 first.
        QVERIFY(QFileInfo::exists(h.path(QStringLiteral("-i_audio.wav"))));
        QVERIFY(QFileInfo::exists(h.path(QStringLiteral("concat:x_audio.wav"))));
    }

    void closingTheWindowOverARunningJob()
    {
        FakeFfmpeg ffmpeg;
        // The tool ignores the request to stop, so closing the window can't rely on it ending by
        // itself.
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_IGNORE_TERM", "1"}};
        BoxRecorder boxes;
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("clip.mov")));
        // The window takes the preferences by reference, so they are declared first and outlive
        // both windows of this case.
        Prefs prefs;
        auto window = std::make_unique<App>(prefs);
        window->show();
        auto *tab = static_cast<BatchTab *>(window->notebook()->widget(0));
        tab->filePicker()->set(dir.filePath(QStringLiteral("clip.mov")));
        click(tab->startButton());
        QTRY_COMPARE(tempFiles(dir.path()).size(), 1);
        QTRY_COMPARE(childPids().size(), 1);

        // A refusal must change nothing: close() returns false, the window stays visible and the
        // job goes on.
        boxes.answer = false;
        QVERIFY(!window->close());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Question);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Quit Kettlereel?"));
        QVERIFY(window->isVisible());
        QVERIFY(tab->isRunning());

        boxes.answer = true;
        QVERIFY(window->close());
        window.reset();
        // Checked without waiting: by the time the window has been destroyed the child has to be
        // gone and its temporary file removed, since nothing would be left to clean up after it.
        QVERIFY(childPids().isEmpty());
        QVERIFY(tempFiles(dir.path()).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("clip_compressed.mp4"))));

        // An idle window closes without asking.
        App idle(prefs);
        idle.show();
        QVERIFY(idle.close());
        // Still 2, one question for each attempt to close the busy window; the idle one added
        // none.
        QCOMPARE(boxes.boxes.size(), 2);
    }

private:
    // Lives as long as the test object, so the clips stay available to every case and the folder
    // is removed after cleanupTestCase has put HOME back.
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

// Supplies main(), which creates the application object that widgets need and runs the slots. The
// generated moc source is included below it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestBatchTab)
#include "tst_batch_tab.moc"
