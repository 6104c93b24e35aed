/*
 * Drives FFmpegRunner, its static probe() and FfmpegJob against a fake tool steered by FAKE_TOOL_
 * environment variables, and against the real ffmpeg and ffprobe where genuine media is needed. A
 * typical test sets the environment first, because a child process takes it over at its start,
 * then calls run() with two callbacks that write into a Report. Results arrive through the event
 * loop, so the tests must wait with Report::wait() or the QTRY macros before they compare. The
 * temporary folder and the tool path are shared by the whole run, and cleanup() checks after each
 * test that no child process is left.
 */
#include "core/media/ffmpeg_job.h"
#include "core/media/ffmpeg_runner.h"
#include "core/media/media_probe.h"
#include "test_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

// What one job reported, in order.
struct Report
{
    // Lines and results are kept as lists, not as a last value, so that a repeated or missing
    // callback shows up in a comparison.
    QStringList lines;
    QList<bool> done;
    // Number of lines already logged when the end was reported; -1 means that no end came. A line
    // logged after the end makes it smaller than the final lines.size().
    qsizetype linesBeforeDone = -1;

    // The callback holds the address of this Report, so the Report must stay where it is for as
    // long as the runner may still call it. The same goes for end().
    FFmpegRunner::LogCb log()
    {
        return [this](const QString &line) {
            lines << line;
        };
    }
    FFmpegRunner::DoneCb end()
    {
        return [this](bool ok) {
            done << ok;
            linesBeforeDone = lines.size();
        };
    }
    // Runs the event loop until the first end is reported, or gives false once ms milliseconds
    // have passed. It returns at that first end, so a test that wants to rule out a second one has
    // to wait a little longer itself.
    bool wait(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return !done.isEmpty(); }, ms);
    }
};

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row and reads its row
// with QFETCH.
class TestFFmpegRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<ToolPath> m_tools;
    // Lives as long as the test object, so files stay from one test or row to the next. Tests
    // therefore use file names of their own, or remove a file before they count on its absence.
    QTemporaryDir m_tmp;

    // Path handed to the fake tool in FAKE_TOOL_STARTED. If the file exists, a child really got as
    // far as running, which the callbacks alone could not prove.
    QString marker() const { return m_tmp.filePath(QStringLiteral("started")); }

private slots:
    void initTestCase()
    {
        // Kept in a member, not in a local variable, because all the later tests start the tool by
        // its bare name "fake_tool".
        m_tools = std::make_unique<ToolPath>();
        m_tools->add(QStringLiteral("fake_tool"), QStringLiteral(FAKE_TOOL));
    }
    void cleanup()
    {
        // A marker left by one test would make the next believe that its own child had started.
        // That no file may be there to remove is fine, so the result is ignored.
        QFile::remove(marker());
        // Runs after each test and each data row, also after a failed one. The wait of up to 5
        // seconds gives a child that is just ending time to disappear before it counts as left
        // behind.
        QVERIFY2(QTest::qWaitFor([] { return childPids().isEmpty(); }, 5000),
                 "a child process outlived its runner");
    }

    // The doubled backslashes put a backslash and a letter into the variable, not the control
    // character itself, and the tool turns them into bytes when it writes. The \p mark stands
    // where the output is to be split between reads; it leaves nothing in the expected lines.
    void outputLines_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("three lines then status 1")
            << QByteArray("a\\nb\\nc\\n") << QByteArray() << 1 << QStringList{"a", "b", "c"};
        // A progress display overwrites itself with a carriage return and no line feed. If only
        // line feeds ended a line, both frames would arrive as one line, and only at the end.
        QTest::newRow("progress ending in bare CR")
            << QByteArray("frame=1\\rframe=2\\r") << QByteArray() << 0
            << QStringList{"frame=1", "frame=2"};
        QTest::newRow("CRLF") << QByteArray("one\\r\\ntwo\\r\\n") << QByteArray() << 0
                              << QStringList{"one", "two"};
        // Five breaks but one line: the empty line, the two spaces, the tab and the last empty
        // line all vanish, and "x" remains.
        QTest::newRow("empty and blank lines dropped")
            << QByteArray("\\n  \\n\\t\\r\\nx\\n\\n") << QByteArray() << 0 << QStringList{"x"};
        // Only the end of a line is trimmed. The two leading spaces stay, since indentation
        // carries meaning in ffmpeg's output.
        QTest::newRow("trailing white space only")
            << QByteArray("  lead \\t \\n") << QByteArray() << 0 << QStringList{"  lead"};
        // Text still waiting for its line break when the process ends has to be passed on before
        // the end is reported, or "last" would be lost.
        QTest::newRow("last line without a break")
            << QByteArray("a\\nlast") << QByteArray() << 0 << QStringList{"a", "last"};
        // Two things are split here: the words "half line", cut into three pieces, and a CR LF
        // pair whose halves come in different reads. The pieces must be joined and the pair must
        // count as one break.
        QTest::newRow("line split across reads")
            << QByteArray("hal\\pf li\\pne\\r\\p\\nnext\\n") << QByteArray() << 0
            << QStringList{"half line", "next"};
        // In UTF-8 "é" is the two bytes C3 A9, and the split falls between them. Decoding each
        // read by itself would give two replacement characters instead of the letter.
        QTest::newRow("character split across reads")
            << QByteArray("caf\\xc3\\p\\xa9\\n") << QByteArray() << 0 << QStringList{"café"};
        // The byte FF can't occur in UTF-8. It becomes U+FFFD while the rest of its line and the
        // line after it come through unharmed.
        QTest::newRow("bad bytes replaced")
            << QByteArray("ok \\xff end\\nnext\\n") << QByteArray() << 0
            << QStringList{QStringLiteral("ok \uFFFD end"), "next"};
        // Standard output is empty here, so the line can only have come from standard error, which
        // is where ffmpeg writes its messages.
        QTest::newRow("standard error joined")
            << QByteArray() << QByteArray("Error opening input\\n") << 1
            << QStringList{"Error opening input"};
    }
    void outputLines()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, exit_code);
        QFETCH(QStringList, lines);
        // Has to be in place before run(), and to stay there until the child has started.
        ScopedEnv env{{"FAKE_TOOL_OUT", out},
                      {"FAKE_TOOL_ERR", err},
                      {"FAKE_TOOL_EXIT", QByteArray::number(exit_code)}};

        FFmpegRunner runner(QStringLiteral("fake_tool"));
        Report report;
        runner.run({}, report.log(), report.end());
        QVERIFY(report.wait());
        QCOMPARE(report.lines, lines);
        // The exit code alone decides in these rows: 0 is reported as true, and 1 as false even
        // though all its lines arrived.
        QCOMPARE(report.done, QList<bool>{exit_code == 0});
        // Shows that the output was drained before the end was reported: for "a, b, c" the count
        // at that moment must already be 3.
        QCOMPARE(report.linesBeforeDone, lines.size());
        // Keeps the event loop turning for 50 ms, so that a second report of the end would have
        // time to arrive and be counted.
        QTest::qWait(50);
        QCOMPARE(report.done.size(), 1);
    }

    void argumentsPassedWithoutShell()
    {
        const QString argsFile = m_tmp.filePath(QStringLiteral("args"));
        ScopedEnv env{{"FAKE_TOOL_ARGS", QFile::encodeName(argsFile)}};
        // A shell would split the path at its space, take the quotes away, expand $HOME and end
        // the command at the semicolon. Each entry must reach the program as one unchanged
        // argument, which the recorded file shows with one argument per line.
        const QStringList args{"-y", "-i", "/tmp/a b/it's \"quoted\" $HOME;ls", "out.mp4"};
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        Report report;
        runner.run(args, report.log(), report.end());
        QVERIFY(report.wait());
        QFile recorded(argsFile);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()), args.join(u'\n') + u'\n');
    }

    // Each row gives the arguments asked for, the tool's exit code, and the arguments the job must
    // really be started with.
    void pcmInMp4AsTheToolAllows_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("tool_exit"); // what the tool answers to the trial, too
        QTest::addColumn<QStringList>("job");
        const QStringList pcmMp4{"-y", "-i", "/v/in.mov", "-c:a", "pcm_s16le", "/v/out.mp4"};
        QTest::newRow("tool takes PCM in MP4") << pcmMp4 << 0 << pcmMp4;
        // After a refusal the container is switched to MOV by putting "-f mov" right before the
        // output, as ffmpeg's output options must stand before the file they apply to. The file
        // name keeps its .mp4 ending.
        QTest::newRow("tool refuses it")
            << pcmMp4 << 1
            << QStringList{"-y", "-i", "/v/in.mov", "-c:a", "pcm_s16le", "-f", "mov", "/v/out.mp4"};
        // This row and the WAV row use exit code 1 on purpose. Had a trial been made, it would
        // have been refused, so unchanged arguments and a count of two runs show that none took
        // place.
        const QStringList aac{"-y", "-i", "/v/in.mov", "-c:a", "aac", "/v/out.mp4"};
        QTest::newRow("not PCM") << aac << 1 << aac;
        const QStringList wav{"-y", "-i", "/v/in.mov", "-c:a", "pcm_s16le", "/v/out.wav"};
        QTest::newRow("not MP4") << wav << 1 << wav;
    }
    void pcmInMp4AsTheToolAllows()
    {
        QFETCH(QStringList, args);
        QFETCH(int, tool_exit);
        QFETCH(QStringList, job);
        // The answers are shared by all runners in the process. Without clearing them, a row would
        // get the answer found in the row before and make no trial.
        FFmpegRunner::pcmMp4Support().clear();
        const QString runsFile = m_tmp.filePath(QStringLiteral("runs"));
        // The tool adds a line per run to this file, so it must start empty for the count at the
        // end to hold.
        QFile::remove(runsFile);
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(runsFile)},
                      {"FAKE_TOOL_EXIT", QByteArray::number(tool_exit)}};
        // Reads the file afresh on each call and gives one entry per run of the tool, its
        // arguments joined by tabs. A file that can't be opened counts as no runs.
        const auto runs = [&] {
            QFile file(runsFile);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                       : QStringList();
        };
        // The trial runs once per program; later jobs use what it found.
        for (int i = 0; i < 2; ++i) {
            FFmpegRunner runner(QStringLiteral("fake_tool"));
            Report report;
            runner.run(args, report.log(), report.end());
            QVERIFY(report.wait());
            // The last run is the job itself, because a trial comes before the job it is made for.
            QCOMPARE(runs().last(), job.join(u'\t'));
        }
        // The condition reads as (job == args && tool_exit) ? 2 : 3. PCM in MP4 makes three runs,
        // one trial and two jobs, whether the tool agrees (exit code 0) or refuses (job differs
        // from args). The AAC and WAV rows have equal lists and exit code 1, so two jobs and no
        // trial.
        QCOMPARE(runs().size(), job == args && tool_exit ? 2 : 3);
    }

    void cancelDuringThePcmTrial()
    {
        // Forces a trial, because a remembered answer would let run() go straight to the job and
        // leave nothing to cancel in between.
        FFmpegRunner::pcmMp4Support().clear();
        const QString runsFile = m_tmp.filePath(QStringLiteral("trial_runs"));
        ScopedEnv env{{"FAKE_TOOL_RUNS", QFile::encodeName(runsFile)}};
        // Made with new because the callback below deletes it. The runner must not touch its own
        // members after it has called doneCb.
        auto *runner = new FFmpegRunner(QStringLiteral("fake_tool"));
        QList<bool> done;
        runner->run({"-y", "-i", "/v/in.mov", "-c:a", "pcm_s16le", "/v/out.mp4"}, {}, [&](bool ok) {
            done << ok;
            delete runner; // allowed from doneCb
        });
        // The event loop has not turned since run(), so the trial can't have been reported as
        // finished yet. The cancel has to hold for the job that would follow as well.
        runner->cancel();
        QTRY_COMPARE(done, QList<bool>{false});
        QFile file(runsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 1); // the trial only; the job never started
        QTRY_VERIFY(childPids().isEmpty());
    }

    void standardInputIsEmpty()
    {
        // The tool reports how much it could read. Zero bytes mean that it met the end of its
        // input at once; ffmpeg reads keys from standard input, so an inherited terminal could
        // disturb or stall a job.
        ScopedEnv env{{"FAKE_TOOL_STDIN", "1"}};
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        Report report;
        runner.run({}, report.log(), report.end());
        QVERIFY(report.wait());
        QCOMPARE(report.lines, QStringList{"stdin: 0 bytes"});
    }

    void missingProgram()
    {
        FFmpegRunner runner(QStringLiteral("/usr/bin/kettlereel-no-such-tool"));
        QVERIFY(!runner.isAvailable());
        Report report;
        runner.run({QStringLiteral("-version")}, report.log(), report.end());
        // Nothing is reported from inside run().
        QVERIFY(report.lines.isEmpty() && report.done.isEmpty());
        QVERIFY(report.wait());
        // A failed start gives exactly one line, marked "[ERROR] ", and then the end with false,
        // so that the user sees a reason and not just a failure.
        QCOMPARE(report.lines.size(), 1);
        QVERIFY2(report.lines.first().startsWith(QLatin1String("[ERROR] ")),
                 qPrintable(report.lines.first()));
        QCOMPARE(report.done, QList<bool>{false});
        // Failing to start must not be reported a second time by a later event, so the loop runs
        // on for a moment before the count is checked.
        QTest::qWait(50);
        QCOMPARE(report.done.size(), 1);
    }

    void isAvailable()
    {
        // The bare name is found in the folders searched for programs. The path in the next check
        // has the same last part, which would be found too if the folder were ignored.
        QVERIFY(FFmpegRunner(QStringLiteral("fake_tool")).isAvailable());
        // A path is taken as it stands, not by its last part.
        QVERIFY(!FFmpegRunner(QStringLiteral("/not/here/fake_tool")).isAvailable());
        QVERIFY(!FFmpegRunner(QStringLiteral("kettlereel-no-such-tool")).isAvailable());
    }

    void cancelBeforeRun()
    {
        ScopedEnv env{{"FAKE_TOOL_STARTED", QFile::encodeName(marker())},
                      {"FAKE_TOOL_OUT", "never\\n"}};
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        // No process exists yet, so the runner has to remember the cancel and let the later run()
        // end as failed without starting anything. The missing marker file is the proof.
        runner.cancel();
        Report report;
        runner.run({}, report.log(), report.end());
        QVERIFY(report.wait());
        QCOMPARE(report.done, QList<bool>{false});
        QVERIFY(report.lines.isEmpty());
        QVERIFY(!QFileInfo::exists(marker()));
    }

    void cancelRunning_data()
    {
        QTest::addColumn<QByteArray>("extra_env");
        QTest::addColumn<QByteArray>("extra_value");
        // Names a variable that changes nothing, so that the plain case fits the same two columns
        // as the other rows.
        QTest::newRow("stops on the signal") << QByteArray("FAKE_TOOL_UNUSED") << QByteArray();
        // An exit code of 0 would normally mean success. After a cancel the job must still be
        // reported as failed, so the runner can't go by the code alone.
        QTest::newRow("exits 0 on the signal")
            << QByteArray("FAKE_TOOL_TERM_EXIT") << QByteArray("0");
        // The polite request has no effect here. The runner has to wait out its grace time and
        // then kill the child.
        QTest::newRow("ignores the signal")
            << QByteArray("FAKE_TOOL_IGNORE_TERM") << QByteArray("1");
    }
    void cancelRunning()
    {
        QFETCH(QByteArray, extra_env);
        QFETCH(QByteArray, extra_value);
        ScopedEnv env{{"FAKE_TOOL_OUT", "working\\n"},
                      {"FAKE_TOOL_HANG", "1"},
                      {extra_env.constData(), extra_value}};
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        Report report;
        runner.run({}, report.log(), report.end());
        // Waits for the first line so that the cancel meets a child that is truly running, not one
        // still being started.
        QTRY_COMPARE(report.lines, QStringList{"working"});
        runner.cancel();
        // The child that ignores the signal lives for the whole grace time, so the limit is that
        // time plus 5 seconds for the kill and the report.
        QVERIFY(report.wait(KILL_GRACE_MS + 5000));
        QCOMPARE(report.done, QList<bool>{false});
        QCOMPARE(report.lines, QStringList{"working"});
    }

    void cancelAfterEndChangesNothing()
    {
        ScopedEnv env{{"FAKE_TOOL_OUT", "finished\\n"}};
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        Report report;
        runner.run({}, report.log(), report.end());
        QVERIFY(report.wait());
        // The job has already been reported as done. A late cancel must neither add a second
        // report nor turn the true into false.
        runner.cancel();
        QTest::qWait(50);
        QCOMPARE(report.done, QList<bool>{true});
    }

    void destroyingRunnerStopsChild()
    {
        ScopedEnv env{{"FAKE_TOOL_STARTED", QFile::encodeName(marker())}, {"FAKE_TOOL_HANG", "1"}};
        auto runner = std::make_unique<FFmpegRunner>(QStringLiteral("fake_tool"));
        Report report;
        runner->run({}, report.log(), report.end());
        // Without this wait the runner could be destroyed before the child had started, and the
        // test would show nothing about stopping it.
        QTRY_VERIFY(QFileInfo::exists(marker()));
        QCOMPARE(childPids().size(), 1);
        runner.reset();
        // Checked without waiting: the destructor itself must have ended the child by the time it
        // returns.
        QVERIFY(childPids().isEmpty());
        QTest::qWait(20);
        // Destroying the runner is not an end of the job. No callback may come afterwards, since
        // whoever owned the runner may be gone as well.
        QVERIFY(report.done.isEmpty());
    }

    // Cancels at every moment of a job's life: before the child exists, while it starts,
    // once it runs. Every job ends failed exactly once and no child is left behind.
    void manyRunCancelCycles()
    {
        // The tool hangs after its line, so no job can end by itself and a report of the end can
        // only come from the cancel.
        ScopedEnv env{{"FAKE_TOOL_OUT", "up\\n"}, {"FAKE_TOOL_HANG", "1"}};
        // The remainder of i by 4 picks the moment, 75 cycles each: 0 before run(), 1 straight
        // after it, 2 after one pass of the event loop, 3 once the first line has arrived.
        for (int i = 0; i < 300; ++i) {
            FFmpegRunner runner(QStringLiteral("fake_tool"));
            Report report;
            if (i % 4 == 0)
                runner.cancel();
            runner.run({}, report.log(), report.end());
            if (i % 4 == 1)
                runner.cancel();
            if (i % 4 == 2) {
                QCoreApplication::processEvents();
                runner.cancel();
            }
            if (i % 4 == 3) {
                QVERIFY(QTest::qWaitFor([&] { return !report.lines.isEmpty(); }, 5000));
                runner.cancel();
            }
            QVERIFY2(report.wait(), qPrintable(QStringLiteral("cycle %1").arg(i)));
            QCOMPARE(report.done, QList<bool>{false});
            // No waiting here, and the runner is still alive: the child must already be gone when
            // the end is reported, not just some time later.
            QVERIFY(childPids().isEmpty());
        }
    }

    void probeRealFile()
    {
        // A name that ffprobe would read as an option if it were passed as it stands.
        const QString clip = m_tmp.filePath(QStringLiteral("-v.mp4"));
        QProcess ffmpeg;
        // Makes two frames, 0.2 s at 10 per second. No encoder is named, so the h264 expected
        // below is ffmpeg's own choice for MP4.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=duration=0.2:size=64x48:rate=10",
                      "-pix_fmt",
                      "yuv420p",
                      QStringLiteral("file:") + clip});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // The name starts with a dash only when it is given relative to its folder, so the test
        // has to move there. It moves back before the checks, because a failed check leaves the
        // function at once.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(m_tmp.path());
        const QString report = FFmpegRunner::probe(QStringLiteral("-v.mp4"),
                                                   QStringLiteral("ffprobe"));
        QDir::setCurrent(cwd);
        // Text that is not JSON gives an empty object here, and the lookups below then end in an
        // empty string. A failed probe so shows as a wrong codec name and not as a crash.
        const QJsonObject json = QJsonDocument::fromJson(report.toUtf8()).object();
        QCOMPARE(json.value("streams").toArray().first().toObject().value("codec_name").toString(),
                 QStringLiteral("h264"));
    }

    void probeFallsBackToStandardError()
    {
        ToolPath probeTools;
        probeTools.add(QStringLiteral("ffprobe"), QStringLiteral(FAKE_TOOL));
        const QString argsFile = m_tmp.filePath(QStringLiteral("probe-args"));
        ScopedEnv env{{"FAKE_TOOL_ERR", "/x/broken.mp4: Invalid data found\\n"},
                      {"FAKE_TOOL_EXIT", "1"},
                      {"FAKE_TOOL_ARGS", QFile::encodeName(argsFile)}};
        // With nothing on standard output, the text of standard error becomes the result, its line
        // break included. A caller so gets the reason why the file could not be read.
        QCOMPARE(FFmpegRunner::probe(QStringLiteral("/x/broken.mp4")),
                 QStringLiteral("/x/broken.mp4: Invalid data found\n"));
        QFile recorded(argsFile);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        // Pins the arguments and their order, with the file last. It also proves that the fake
        // ffprobe was the one that ran, since no program was named in the call.
        QCOMPARE(recorded.readAll(),
                 QByteArray("-v\nquiet\n-print_format\njson\n-show_streams\n-show_format\n"
                            "/x/broken.mp4\n"));
    }

    void probeFailures()
    {
        // A program that can't be started gives text with a fixed prefix instead of an empty
        // result, so callers can tell it from a report.
        QVERIFY(FFmpegRunner::probe(QStringLiteral("/x/a.mp4"), QStringLiteral("no-such-probe-kr"))
                    .startsWith(QLatin1String("ffprobe error: ")));

        // A reader that hangs on the file, beside the configured ffprobe.
        ToolPath probeTools;
        probeTools.add(QStringLiteral("ffprobe"), QStringLiteral(FAKE_TOOL));
        probeTools.add(QStringLiteral("kettlereel-reader"), QStringLiteral(FAKE_TOOL));
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}};
        // The tool never ends by itself, so the call must give up on its own. The result carries
        // the same prefix as a failed start.
        QVERIFY(FFmpegRunner::probe(QStringLiteral("/x/a.mp4"), QStringLiteral("ffprobe"), 300)
                    .startsWith(QLatin1String("ffprobe error: ")));
    }

    // Each row holds what ffmpeg said it would write, what the probe found in the file, the length
    // of trim asked for, and a problem text that is empty when the file is good.
    void outputProblems_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("report");
        QTest::addColumn<double>("trim");
        QTest::addColumn<QString>("problem");
        // The input's rawvideo stream and the mapping line are there as distractions. Only the
        // streams listed under "Output #0" tell what the file should hold: one picture and one
        // sound.
        const QString both = QStringLiteral(
            "Input #0, lavfi, from 'x':\n  Stream #0:0: Video: rawvideo\n"
            "Output #0, mp4, to '/o/.kettlereel-a.mp4':\n  Metadata:\n    encoder : Lavf\n"
            "  Stream #0:0: Video: h264 (avc1 / 0x31637661), yuv420p\n"
            "  Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz\n"
            "Stream mapping:\n  Stream #0:0 -> #0:0 (rawvideo (native) -> h264 (libx264))");
        // An MP3 whose cover is listed as a video stream. The "(attached pic)" mark tells it from
        // a real picture.
        const QString song = QStringLiteral(
            "Output #0, mp3, to '/o/.kettlereel-b.mp3':\n"
            "  Stream #0:0: Audio: mp3, 44100 Hz\n"
            "  Stream #0:1: Video: mjpeg, yuvj420p, 300x300 (attached pic)\n");
        // Builds a report in ffprobe's form, where the duration is a string and not a number.
        // Passing both texts to one arg() call fills both places in a single step.
        const auto report = [](const QString &streams, const QString &duration) {
            return QStringLiteral(
                       R"({"streams":[%1],"format":{"format_name":"mov","duration":"%2"}})")
                .arg(streams, duration);
        };
        const QString video = QStringLiteral(R"({"codec_type":"video","codec_name":"h264"})");
        const QString audio = QStringLiteral(R"({"codec_type":"audio","codec_name":"aac"})");
        // A negative trim means that the whole input was asked for; outputProblems() turns it into
        // an empty optional.
        const double whole = -1;

        QTest::newRow("both streams")
            << both << report(video + u',' + audio, "10.0") << whole << QString();
        QTest::newRow("sound missing")
            << both << report(video, "10.0") << whole << QStringLiteral("holds no sound");
        QTest::newRow("picture missing")
            << both << report(audio, "10.0") << whole << QStringLiteral("holds no picture");
        QTest::newRow("a cover is not a picture the job makes")
            << song << report(audio, "3.0") << whole << QString();
        // The sound stream is there, so only the length gives this file away.
        QTest::newRow("no length")
            << song << report(audio, "0.000000") << whole << QStringLiteral("lasts 0 seconds");
        QTest::newRow("unreadable") << song << QString() << whole
                                    << QStringLiteral("could not be read (not a media file that "
                                                      "can be read)");
        // Encoders write whole frames, so a trim seldom has exactly the length asked for. Being
        // 0.02 s over 30 s must pass.
        QTest::newRow("trim as long as asked")
            << song << report(audio, "30.02") << 30.0 << QString();
        QTest::newRow("trim cut short") << song << report(audio, "2.5") << 30.0
                                        << QStringLiteral("lasts 2.5 s where 30.0 s were expected");
        // 1.9 s for a trim of 1.0 s passes. The tolerance has to be judged in seconds here, as the
        // file is almost twice as long as asked.
        QTest::newRow("short trim within a second")
            << song << report(audio, "1.9") << 1.0 << QString();
    }

    void outputProblems()
    {
        QFETCH(QString, log);
        QFETCH(QString, report);
        QFETCH(double, trim);
        QFETCH(QString, problem);
        AnnouncedOutput announced;
        for (const QString &line : log.split(u'\n'))
            announced.feed(line);
        // Guards the comparison below: if the output block had not been recognised, an empty
        // problem would prove nothing.
        QVERIFY(announced.isKnown());
        QCOMPARE(outputProblem(parseProbeReport(report.toUtf8()),
                               announced,
                               trim < 0 ? std::nullopt : std::optional<double>(trim)),
                 problem);
    }

    // Real ffmpeg exits cleanly after writing an empty trim of a song's end; a tool that says
    // what it writes and writes nothing is caught the same way; one that says nothing is
    // taken at its word.
    void outputCheckedAfterCleanExit_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("says");
        // The song is 2 s long and each job takes 1 s from this point. A start at 0.5 gives sound,
        // while 50 lies past the end and gives a file without any.
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("line");
        QTest::newRow("a trim of the song") << "ffmpeg" << QByteArray() << 0.5 << true << QString();
        QTest::newRow("a trim past the song's end")
            << "ffmpeg" << QByteArray() << 50.0 << false
            << QStringLiteral("⚠  Not kept: the finished file holds no sound.");
        // The tool announces a sound stream and exits with 0 but writes nothing, so the empty file
        // made beforehand is all the probe gets to read.
        QTest::newRow("nothing written")
            << "fake_tool"
            << QByteArray("Output #0, ipod, to 'x':\\n  Stream #0:0: Audio: aac (LC)\\n") << 0.0
            << false
            << QStringLiteral("⚠  Not kept: the finished file could not be read (not a media "
                              "file that can be read).");
        QTest::newRow("a quiet tool") << "fake_tool" << QByteArray() << 0.0 << true << QString();
    }

    void outputCheckedAfterCleanExit()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, says);
        QFETCH(double, start);
        QFETCH(bool, ok);
        QFETCH(QString, line);
        const QString song = m_tmp.filePath(QStringLiteral("song.m4a"));
        // Made by the first row and used again by the later ones, as the folder lasts for the
        // whole run.
        if (!QFile::exists(song)) {
            QProcess make;
            make.start(QStringLiteral("ffmpeg"),
                       {"-v", "error", "-f", "lavfi", "-i", "sine=duration=2", song});
            QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
        }
        const QString out = m_tmp.filePath(QStringLiteral("tone.m4a"));
        // Removes the result of the row before, so that a good file from there can't pass for this
        // row's output.
        QFile::remove(out);
        QFile(out).open(QIODevice::WriteOnly); // the runner's reserved temporary file

        ScopedEnv env{{"FAKE_TOOL_OUT", says}};
        // The progress gets the same length and start as the -t and -ss arguments, 1 s from start.
        FfmpegJob
            job(tool,
                {"-y", "-ss", QString::number(start), "-i", song, "-t", "1", "-c:a", "aac", out},
                FfmpegProgress(1.0, start));
        // Has to be called before start(): the check belongs to the job and decides what
        // finished() reports after a clean exit.
        job.checkOutput(QStringLiteral("ffprobe"), out);
        QStringList lines;
        QList<bool> ends;
        connect(&job, &Job::logLine, this, [&](const QString &l) { lines << l; });
        connect(&job, &Job::finished, this, [&](bool result) { ends << result; });
        job.start();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 20000);
        QCOMPARE(ends.first(), ok);
        // A good job may log other lines, so only the absence of the refusal is checked. A refused
        // one must have the reason as its last line.
        if (line.isEmpty())
            QVERIFY(!lines.join(u'\n').contains(QStringLiteral("Not kept")));
        else
            QCOMPARE(lines.last(), line);
    }

    void cancelDuringTheOutputCheck()
    {
        // A reader that hangs on the file, beside the configured ffprobe.
        ToolPath probeTools;
        probeTools.add(QStringLiteral("ffprobe"), QStringLiteral(FAKE_TOOL));
        probeTools.add(QStringLiteral("kettlereel-reader"), QStringLiteral(FAKE_TOOL));
        // Meant for the fake tools alone. The real ffmpeg started below takes no notice of the
        // variable and ends normally.
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}};
        const QString out = m_tmp.filePath(QStringLiteral("beep.m4a"));
        FfmpegJob job(QStringLiteral("ffmpeg"),
                      {"-y", "-f", "lavfi", "-i", "sine=duration=0.2", out});
        // The full path makes sure that the hanging ffprobe does the check, while the file itself
        // is written by the real ffmpeg.
        job.checkOutput(probeTools.path() + QStringLiteral("/ffprobe"), out);
        QList<bool> ends;
        connect(&job, &Job::finished, this, [&](bool result) { ends << result; });
        job.start();
        // The hanging reader is the only child once ffmpeg has written the file.
        QVERIFY(
            QTest::qWaitFor([&] { return QFile::exists(out) && childPids().size() == 1; }, 20000));
        // If the job ended without waiting for its check, finished() would arrive within this time
        // and the next line would catch it.
        QTest::qWait(100);
        QVERIFY(ends.isEmpty());
        job.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 10000);
        // ffmpeg itself succeeded, yet the job counts as failed, because its output was never
        // confirmed.
        QCOMPARE(ends.first(), false);
    }
};

QTEST_GUILESS_MAIN(TestFFmpegRunner)
#include "tst_ffmpeg_runner.moc"
