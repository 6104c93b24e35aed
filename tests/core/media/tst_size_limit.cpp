// The size limit's rules, and SizeLimitJob with the real ffmpeg on clips made here: passes in
// turn, a folder of statistics per job, cancel at either pass, never a success over the limit.

#include "clip_support.h"
#include "core/files/temp_journal.h"
#include "core/media/size_limit.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(SoundPlan)

namespace {

// A size-limited encode's argument lists as a tab would make them: the rate control and the
// pass are all that differ between the runs.
SizeLimitJob::ArgsFor argsFor(const QString &in, const QString &out, qint64 audioBitrate)
{
    return [=](const EncodePass &pass) {
        QStringList args = {"-y", "-i", in, "-c:v", "libx264"};
        if (pass.step == EncodePass::Step::Second)
            args << "-b:v" << QString::number(pass.videoBitrate);
        else
            args << "-crf"
                 << "23";
        args << "-preset"
             << "veryfast"
             << "-c:a"
             << "aac"
             << "-b:a" << QString::number(audioBitrate) << "-pix_fmt"
             << "yuv420p";
        if (pass.step == EncodePass::Step::Statistics)
            return args << "-pass"
                        << "1"
                        << "-passlogfile" << pass.passLog << "-an"
                        << "-f"
                        << "null" << QProcess::nullDevice();
        if (pass.step == EncodePass::Step::First)
            args << "-pass"
                 << "1"
                 << "-fastfirstpass"
                 << "0"
                 << "-passlogfile" << pass.passLog;
        else if (pass.step == EncodePass::Step::Second)
            args << "-pass"
                 << "2"
                 << "-passlogfile" << pass.passLog;
        return args << out;
    };
}

SizePlan planFor(qint64 limit, double seconds)
{
    SizeRequest request;
    request.limit = limit;
    request.duration = seconds;
    const std::optional<SizePlan> plan = planSize(request);
    return plan ? *plan : SizePlan();
}

// A job on the test's clip with its lines, its progress and its end.
struct Run
{
    Run(const QString &in, const QString &out, const SizePlan &plan)
        : out(out)
        , job(QStringLiteral("ffmpeg"),
              QStringLiteral("ffprobe"),
              out,
              plan,
              argsFor(in, out, plan.audioBitrate))
        , ended(&job, &Job::finished)
    {
        QObject::connect(&job, &Job::logLine, &job, [this](const QString &line) { lines << line; });
        QObject::connect(&job, &Job::progressed, &job, [this] {
            if (const std::optional<double> done = job.fraction())
                fractions << *done;
            if (job.remaining(clock.elapsed() / 1000.0))
                ++remainingKnown;
        });
        clock.start();
    }
    bool ok() const { return ended.size() == 1 && ended.first().first().toBool(); }
    bool logged(const QString &start) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith(start);
        });
    }

    QString out;
    SizeLimitJob job;
    QSignalSpy ended;
    QStringList lines;
    QList<double> fractions;
    int remainingKnown = 0;
    QElapsedTimer clock;
};

} // namespace

class TestSizeLimit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The jobs' folders of statistics go here, where the tests can see what is left.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QVERIFY(makeBusyClip(m_clips.filePath(QStringLiteral("busy.mp4")), 3));
        QVERIFY(makeBusyClip(m_clips.filePath(QStringLiteral("long.mp4")), 20));
        // Passes long enough for the pace of each to settle, so a time left is told.
        QVERIFY(makeBusyClip(m_clips.filePath(QStringLiteral("long-vga.mp4")),
                             20,
                             QStringLiteral("aac"),
                             QStringLiteral("640x480")));
    }
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(childPids().isEmpty(), 10000);
        QVERIFY2(QDir(m_temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 "a job left its statistics behind");
    }

    void limitBytes_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<double>("customMb");
        QTest::addColumn<qint64>("bytes"); // -1: no limit
        QTest::newRow("none") << int(SizeLimitChoice::None) << 5.0 << qint64(-1);
        QTest::newRow("chat") << int(SizeLimitChoice::Chat) << 0.0 << qint64(16000000);
        // Base64 makes an attachment a third larger: 25 MB of mail is 18 MB of file.
        QTest::newRow("email") << int(SizeLimitChoice::Email) << 0.0 << qint64(18000000);
        QTest::newRow("100 MB") << int(SizeLimitChoice::Mb100) << 0.0 << qint64(100000000);
        QTest::newRow("custom 2.5") << int(SizeLimitChoice::Custom) << 2.5 << qint64(2500000);
        QTest::newRow("custom 0") << int(SizeLimitChoice::Custom) << 0.0 << qint64(-1);
    }
    void limitBytes()
    {
        QFETCH(int, choice);
        QFETCH(double, customMb);
        QFETCH(qint64, bytes);
        const std::optional<qint64> limit = SizeLimit{SizeLimitChoice(choice), customMb}.bytes();
        QCOMPARE(limit.value_or(-1), bytes);
    }

    // The smallest limit that Start names is one that works, and a step below it doesn't; above
    // it, no plan spends more than the limit leaves for the streams.
    void smallestLimitIsTheEdge_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("hasVideo");
        QTest::addColumn<SoundPlan>("sound");
        QTest::addColumn<qint64>("copied");
        QTest::addColumn<qint64>("cover"); // bytes copied as they are
        QTest::newRow("4 s") << 4.0 << true << SoundPlan::Aac << qint64(0) << qint64(0);
        QTest::newRow("10 min") << 600.0 << true << SoundPlan::Aac << qint64(0) << qint64(0);
        QTest::newRow("10 min, silent")
            << 600.0 << true << SoundPlan::None << qint64(0) << qint64(0);
        QTest::newRow("2 h") << 7200.0 << true << SoundPlan::Aac << qint64(0) << qint64(0);
        QTest::newRow("copied PCM")
            << 30.0 << true << SoundPlan::Copy << qint64(1411200) << qint64(0);
        QTest::newRow("sound alone") << 300.0 << false << SoundPlan::Aac << qint64(0) << qint64(0);
        QTest::newRow("sound with a 2 MB cover")
            << 300.0 << false << SoundPlan::Aac << qint64(0) << qint64(2000000);
    }
    void smallestLimitIsTheEdge()
    {
        QFETCH(double, duration);
        QFETCH(bool, hasVideo);
        QFETCH(SoundPlan, sound);
        QFETCH(qint64, copied);
        QFETCH(qint64, cover);
        SizeRequest request{0, duration, hasVideo, sound, copied, cover};
        const qint64 smallest = smallestLimit(request);
        const qint64 step = smallest < 10 * BYTES_PER_MB ? BYTES_PER_MB / 10 : BYTES_PER_MB;
        QCOMPARE(smallest % step, 0);
        request.limit = smallest - step;
        QVERIFY(!planSize(request));
        for (const double times : {1.0, 1.3, 7.0, 1000.0}) {
            request.limit = qint64(double(smallest) * times);
            const std::optional<SizePlan> plan = planSize(request);
            QVERIFY(plan);
            if (hasVideo)
                QVERIFY(plan->videoBitrate >= VIDEO_FLOOR_BITRATE);
            if (sound == SoundPlan::Aac)
                QVERIFY(plan->audioBitrate >= 48000 && plan->audioBitrate <= 128000);
            const double spent = double(plan->videoBitrate + plan->audioBitrate) * duration / 8
                                 + double(cover);
            QVERIFY(spent <= usableBytes(request.limit, duration));
            QVERIFY(usableBytes(request.limit, duration) < double(request.limit));
        }
    }

    // A size just over the limit must never read as the limit itself.
    void megabyteTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(16000000) << true << "16 MB";
        QTest::newRow("a byte over") << qint64(16000001) << true << "16.01 MB";
        QTest::newRow("a byte under") << qint64(15999999) << false << "15.99 MB";
        QTest::newRow("half") << qint64(500000) << false << "0.5 MB";
    }
    void megabyteTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, up);
        QTEST(mbText(bytes, 2, up), "text");
    }

    // Only the lines of a running encode count: the last one ("Lsize=") includes the index.
    void writtenBytes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("bytes"); // -1: none
        QTest::newRow("progress")
            << "frame=  250 fps= 45 q=28.0 size=    2048kB time=00:00:09.92 bitrate=1690.2kbits/s"
            << qint64(2048 * 1024);
        QTest::newRow("newer ffmpeg")
            << "frame=  250 fps= 45 q=28.0 size=    2048KiB time=00:00:09.92"
            << qint64(2048 * 1024);
        QTest::newRow("sound only")
            << "size=     512kB time=00:00:30.00 bitrate= 139.8kbits/s" << qint64(512 * 1024);
        QTest::newRow("the last line")
            << "frame=  250 fps= 45 q=-1.0 Lsize=    2310kB time=00:00:10.00" << qint64(-1);
        QTest::newRow("nothing yet")
            << "frame=    1 fps=0.0 q=0.0 size=N/A time=00:00:00.00" << qint64(-1);
        QTest::newRow("a tag") << "    comment         : size=100kB" << qint64(-1);
    }
    void writtenBytes()
    {
        QFETCH(QString, line);
        QTEST(ffmpegWrittenBytes(line).value_or(-1), "bytes");
    }

    // Two jobs side by side each keep their own statistics: a shared file would give one job
    // the other's second pass.
    void twoJobsAtOnce()
    {
        QTemporaryDir out;
        const qint64 limit = 600000;
        Run a(m_clips.filePath(QStringLiteral("busy.mp4")),
              out.filePath("a.mp4"),
              planFor(limit, 3));
        Run b(m_clips.filePath(QStringLiteral("busy.mp4")),
              out.filePath("b.mp4"),
              planFor(limit, 3));
        a.job.start();
        b.job.start();
        QVERIFY(!a.job.passLog().isEmpty());
        QVERIFY(QFileInfo(a.job.passLog()).absolutePath()
                != QFileInfo(b.job.passLog()).absolutePath());
        QTRY_COMPARE_WITH_TIMEOUT(a.ended.size() + b.ended.size(), 2, 120000);
        for (const Run *run : {&a, &b}) {
            QVERIFY2(run->ok(), qPrintable(run->lines.join(u'\n')));
            // The clip needs the second pass, so the statistics were used.
            QVERIFY(run->logged(QStringLiteral("ℹ  The second pass comes to")));
            const qint64 size = QFileInfo(run->out).size();
            QVERIFY2(size <= limit && size >= limit * 0.9, qPrintable(QString::number(size)));
            QVERIFY(run->job.passLog().isEmpty());
        }
        // ffmpeg's own default name, in the working folder, was never used.
        QVERIFY(QDir().entryList({QStringLiteral("ffmpeg2pass*")}).isEmpty());
    }

    // The share done climbs through the first half in the first pass and the second half in
    // the second, never back; the time left is known in both.
    void progressCountsBothPasses()
    {
        QTemporaryDir out;
        Run run(m_clips.filePath(QStringLiteral("long-vga.mp4")),
                out.filePath("x.mp4"),
                planFor(2500000, 20));
        run.job.start();
        QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 240000);
        QVERIFY2(run.ok(), qPrintable(run.lines.join(u'\n')));
        // The encode at the quality was stopped before its end, and the statistics pass came next.
        QVERIFY(run.logged(QStringLiteral("ℹ  At the chosen quality it is over the 2.5 MB limit")));
        QVERIFY(run.logged(QStringLiteral("ℹ  The second pass comes to")));
        QVERIFY(std::is_sorted(run.fractions.begin(), run.fractions.end()));
        QVERIFY(std::any_of(run.fractions.begin(), run.fractions.end(), [](double f) {
            return f > 0.1 && f < 0.5;
        }));
        QVERIFY(std::any_of(run.fractions.begin(), run.fractions.end(), [](double f) {
            return f > 0.6 && f < 1;
        }));
        QVERIFY(run.remainingKnown > 0);
    }

    // The runs count by the time each takes, not by equal shares: the encode at the quality is
    // stopped part of the way, the quick statistics pass takes a fraction of its time, and the
    // second pass, at a lower bitrate, less than it did. A job of 30 s of source whose encode
    // takes 60 s, read twice a second, each run starting a second before its first frame and
    // telling its pace after three; the passes' times beside the encode's are those measured
    // on busy 720p clips at the default preset.
    void progressWeighsRunsByTheirTime_data()
    {
        QTest::addColumn<double>("stop"); // where the encode goes over the limit; over 1: never
        QTest::addColumn<double>("statistics");
        QTest::addColumn<double>("second");
        // Measured with the limit at a quarter of what the encode comes to.
        QTest::newRow("noise") << 0.25 << 0.42 << 0.57;
        QTest::newRow("fractal") << 0.25 << 0.31 << 0.39;
        QTest::newRow("fits") << 1.25 << 0.0 << 0.0;
    }
    void progressWeighsRunsByTheirTime()
    {
        QFETCH(double, stop);
        QFETCH(double, statistics);
        QFETCH(double, second);
        constexpr double ENCODE_S = 60;
        constexpr double STEP_S = 0.5;
        const SizePlan plan = planFor(6000000, 30);
        SizeLimitProgress progress(plan);
        struct Reading
        {
            double at;
            double fraction;
            std::optional<double> left;
        };
        QList<Reading> readings;
        double at = 0;
        const auto runFor = [&](EncodePass::Step step, double whole, double until) {
            progress.runStarted(step, at);
            const double start = at;
            for (double done = 0; done < until;) {
                at += STEP_S;
                done = std::clamp((at - start - 1) / whole, 0.0, 1.0);
                if (step == EncodePass::Step::First && done > 0.05) {
                    // The look-ahead filled, it writes at a steady bitrate: past the limit at
                    // `stop`.
                    progress.written(qint64(double(plan.limit) * (done - 0.05) / (stop - 0.05)));
                }
                const bool settled = at - start > 3;
                progress.runProgressed(std::min(done, 0.99),
                                       settled ? std::optional(1 / whole) : std::nullopt,
                                       settled ? std::optional((1 - done) * whole) : std::nullopt,
                                       at);
                readings.append({at, progress.fraction().value_or(-1), progress.remaining(at)});
            }
            progress.runEnded(at);
        };
        runFor(EncodePass::Step::First, ENCODE_S, std::min(stop, 1.0));
        if (stop < 1) {
            runFor(EncodePass::Step::Statistics, statistics * ENCODE_S, 1);
            runFor(EncodePass::Step::Second, second * ENCODE_S, 1);
        }
        const double end = at;

        double before = 0;
        double firstKnown = -1;
        for (const Reading &reading : std::as_const(readings)) {
            const QByteArray where = QByteArray::number(reading.at)
                                     + " s: " + QByteArray::number(reading.fraction) + ", "
                                     + QByteArray::number(reading.left.value_or(-1)) + " s left of "
                                     + QByteArray::number(end - reading.at);
            // One bar for all the runs: never back, never a leap at a run's start or end; a step
            // of a few points only where a pass's own pace corrects what was expected of it.
            QVERIFY2(reading.fraction >= before && reading.fraction - before <= 0.05, where);
            before = reading.fraction;
            if (!reading.left)
                continue;
            if (firstKnown < 0)
                firstKnown = reading.at;
            const double truth = end - reading.at;
            if (truth >= 3)
                QVERIFY2(std::abs(*reading.left - truth) / truth <= 0.25, where);
        }
        // Told from the first seconds of the encode at the quality, once its pace and its
        // bitrate are known.
        QVERIFY(firstKnown > 0 && firstKnown <= 8);
        QVERIFY(before > 0.9);
    }

    // The first encode is stopped once it is over the limit; then the statistics pass, then the
    // second pass. Cancel stops each of them, and the job ends at once without another.
    void cancelStopsEveryRun_data()
    {
        // The run to stop: the n-th that ffmpeg starts with this output, once it is encoding.
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("nth");
        QTest::newRow("encode at the quality") << "Output #0, mp4" << 1;
        QTest::newRow("statistics") << "Output #0, null" << 1;
        QTest::newRow("second pass") << "Output #0, mp4" << 2;
    }
    void cancelStopsEveryRun()
    {
        QFETCH(QString, output);
        QFETCH(int, nth);
        QTemporaryDir out;
        Run run(m_clips.filePath(QStringLiteral("long.mp4")),
                out.filePath("x.mp4"),
                planFor(2500000, 20));
        const auto encoding = [&] {
            int seen = 0;
            for (const QString &line : std::as_const(run.lines)) {
                if (line.startsWith(output))
                    ++seen;
                else if (seen == nth && line.startsWith(QStringLiteral("frame=")))
                    return true;
            }
            return false;
        };
        run.job.start();
        QTRY_VERIFY_WITH_TIMEOUT(encoding() || !run.ended.isEmpty(), 120000);
        QVERIFY(run.ended.isEmpty());
        const int runs = int(run.lines.filter(QStringLiteral("Output #0")).size());
        run.job.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 10000);
        QVERIFY(!run.ok());
        QVERIFY(run.job.passLog().isEmpty());
        // No run after the stop, and not a word of a size.
        QCOMPARE(run.lines.filter(QStringLiteral("Output #0")).size(), runs);
        QVERIFY(!run.logged(QStringLiteral("⚠  Not kept")));
    }

    // The folder of statistics is in the journal from the start, so that the start after a
    // kill removes it; the job's end removes it at once, and the note can go.
    void passFolderIsNoted()
    {
        closeTempJournal();
        QTemporaryDir cache;
        const ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())}};
        QTemporaryDir out;
        Run run(m_clips.filePath(QStringLiteral("busy.mp4")),
                out.filePath("x.mp4"),
                planFor(600000, 3));
        run.job.start();
        const QString folder = QFileInfo(run.job.passLog()).path();
        QVERIFY(QFileInfo(folder).isDir());
        const QStringList notes = QDir(tempJournalFolder()).entryList(QDir::Files);
        QCOMPARE(notes.size(), 1);
        QVERIFY(readFile(tempJournalFolder() + u'/' + notes.first())
                    .contains(QFile::encodeName(folder).toPercentEncoding("/") + '\n'));
        run.job.cancel();
        QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 10000);
        closeTempJournal();
        QCOMPARE(QDir(tempJournalFolder()).entryList(QDir::Files), QStringList());
    }

    void cancelBeforeStart()
    {
        QTemporaryDir out;
        Run run(m_clips.filePath(QStringLiteral("busy.mp4")),
                out.filePath("x.mp4"),
                planFor(600000, 3));
        run.job.cancel();
        run.job.start();
        QVERIFY(run.ended.isEmpty()); // never from inside start()
        QTRY_COMPARE(run.ended.size(), 1);
        QVERIFY(!run.ok());
        QVERIFY(!QFileInfo::exists(run.out));
    }

    // A plan that can't be met (a budget far below what the clip takes at any quality) ends
    // in failure with a line that says so, after one retry at most; never in success.
    void neverSucceedsOverTheLimit()
    {
        QTemporaryDir out;
        SizePlan plan = planFor(600000, 3);
        plan.limit = 40000;
        Run run(m_clips.filePath(QStringLiteral("busy.mp4")), out.filePath("x.mp4"), plan);
        run.job.start();
        QTRY_COMPARE_WITH_TIMEOUT(run.ended.size(), 1, 120000);
        QVERIFY(!run.ok());
        QVERIFY2(run.logged(QStringLiteral("⚠  Not kept: at ")), qPrintable(run.lines.join(u'\n')));
        QVERIFY(run.job.passLog().isEmpty());
    }

private:
    QTemporaryDir m_clips;
    QTemporaryDir m_temp;
};

QTEST_GUILESS_MAIN(TestSizeLimit)
#include "tst_size_limit.moc"
