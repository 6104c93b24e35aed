// Reading ffmpeg's progress, the estimate of the time left, and the texts beside the bar.
#include "core/progress.h"

#include <QTest>

#include <cmath>

using Opt = std::optional<double>;
Q_DECLARE_METATYPE(Opt)

class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void ffmpegLines_data();
    void ffmpegLines();
    void texts();
    void lengthOfTheJob_data();
    void lengthOfTheJob();
    void noFalseHundredPercent();
    void estimateFollowsASlowStart();
    void estimateIsSteadyUnderJitteryLines();
};

// Lines as ffmpeg prints them, with their leading spaces: the input's Duration line, and the
// progress lines that carry time=.
void TestProgress::ffmpegLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Opt>("seconds");
    QTest::addColumn<bool>("progress"); // a progress line, or the Duration line

    // ---- Duration lines
    QTest::newRow("video") << "  Duration: 00:00:03.00, start: 0.000000, bitrate: 353 kb/s"
                           << Opt(3.0) << false;
    QTest::newRow("hours") << "  Duration: 01:02:03.50, start: 0.000000, bitrate: 128 kb/s"
                           << Opt(3723.5) << false;
    QTest::newRow("long recording")
        << "  Duration: 123:00:00.00, start: 0.000000, bitrate: 1 kb/s" << Opt(442800.0) << false;
    QTest::newRow("one image") << "  Duration: 00:00:00.04, start: 0.000000, bitrate: N/A"
                               << Opt(0.04) << false;
    QTest::newRow("raw stream") << "  Duration: N/A, start: 0.000000, bitrate: N/A" << Opt()
                                << false;
    QTest::newRow("raw, no start") << "  Duration: N/A, bitrate: N/A" << Opt() << false;
    QTest::newRow("minutes out of range")
        << "  Duration: 00:61:00.00, start: 0.000000" << Opt() << false;
    QTest::newRow("tag value") << "    title           : Duration: 00:09:00.00" << Opt() << false;
    QTest::newRow("file name")
        << "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/Duration: 00:00:09.00.mp4':" << Opt()
        << false;
    QTest::newRow("stream line")
        << "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 320x240, 25 fps" << Opt()
        << false;
    QTest::newRow("empty") << "" << Opt() << false;

    // ---- progress lines
    QTest::newRow("first video line")
        << "frame=    1 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x"
        << Opt(0.0) << true;
    QTest::newRow("last video line") << "frame=   75 fps=0.0 q=-1.0 Lsize=     129kB "
                                        "time=00:00:03.01 bitrate= 351.2kbits/s speed=7.63x"
                                     << Opt(3.01) << true;
    QTest::newRow("audio") << "size=      24kB time=00:00:03.03 bitrate=  65.4kbits/s speed=98.5x"
                           << Opt(3.03) << true;
    QTest::newRow("size unknown") << "size=N/A time=00:01:02.50 bitrate=N/A speed=2.1x" << Opt(62.5)
                                  << true;
    QTest::newRow("newer form, with elapsed")
        << "frame=  201 fps=0.0 q=-1.0 Lsize=       2KiB time=00:00:08.00 bitrate=   2.3kbits/s "
           "speed=53.5x elapsed=0:00:00.15"
        << Opt(8.0) << true;
    QTest::newRow("time at the end")
        << "frame=   10 fps=0.0 q=0.0 size=0kB time=00:00:00.40" << Opt(0.4) << true;
    QTest::newRow("not yet known")
        << "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A speed=N/A" << Opt()
        << true;
    QTest::newRow("negative") << "size=       0kB time=-00:00:00.02 bitrate=N/A speed=N/A" << Opt()
                              << true;
    QTest::newRow("file name with time=")
        << "Input #0, mov, from '/c/size=1 time=00:00:09.00 x.mp4':" << Opt() << true;
    QTest::newRow("tag value with time=")
        << "    comment         : frame=1 time=00:00:09.00" << Opt() << true;
    QTest::newRow("encoder summary")
        << "[libx264 @ 0x5581] frame I:1     Avg QP:20.00  size:  1234" << Opt() << true;
}

void TestProgress::ffmpegLines()
{
    QFETCH(QString, line);
    QFETCH(Opt, seconds);
    QFETCH(bool, progress);
    const Opt got = progress ? ffmpegTime(line) : ffmpegDuration(line);
    QCOMPARE(got.has_value(), seconds.has_value());
    if (seconds)
        QCOMPARE(*got, *seconds);
}

void TestProgress::texts()
{
    QCOMPARE(progressText(1, 1, 0.37, 42), QStringLiteral("37 % · 0:42 left"));
    QCOMPARE(progressText(3, 12, {}, {}), QStringLiteral("file 3 of 12"));
    QCOMPARE(progressText(3, 12, 0.379, 41.2), QStringLiteral("file 3 of 12 · 37 % · 0:42 left"));
    QCOMPARE(progressText(2, 5, {}, 3724.5), QStringLiteral("file 2 of 5 · 1:02:05 left"));
    QCOMPARE(progressText(1, 1, 0.999, 0.2), QStringLiteral("99 % · 0:01 left"));
    QCOMPARE(progressText(1, 1, {}, {}), QString());

    QCOMPARE(clockText(0), QStringLiteral("0:00"));
    QCOMPARE(clockText(59.01), QStringLiteral("1:00"));
    QCOMPARE(clockText(600), QStringLiteral("10:00"));
    QCOMPARE(clockText(std::nan("")), QStringLiteral("0:00"));

    QCOMPARE(outcomeText(12, 1), QStringLiteral("12 files done, 1 failed"));
    QCOMPARE(outcomeText(1, 0), QStringLiteral("1 file done"));
    QCOMPARE(outcomeText(0, 3), QStringLiteral("0 files done, 3 failed"));
    // The finished files' sizes; none when nothing was made.
    QCOMPARE(outcomeText(12, 0, 0, 1'234'000'000, 410'200'000),
             QStringLiteral("12 files done · 1.2 GB → 410 MB"));
    QCOMPARE(outcomeText(10, 1, 2, 30'500'000, 14'200'000),
             QStringLiteral("10 done, 2 skipped, 1 failed · 30.5 MB → 14.2 MB"));
    QCOMPARE(outcomeText(0, 3, 0, 0, 0), QStringLiteral("0 files done, 3 failed"));

    QCOMPARE(sizesLine(QStringLiteral("IMG_0001_compressed.mp4"), 30'512'000, 14'190'000),
             QStringLiteral("     → IMG_0001_compressed.mp4 · 30.5 MB → 14.2 MB  (−53 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.wav"), 1'000'000, 10'600'000),
             QStringLiteral("     → a.wav · 1.0 MB → 10.6 MB  (+960 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.mkv"), 5'000'000, 5'001'000),
             QStringLiteral("     → a.mkv · 5.0 MB → 5.0 MB  (±0 %)"));
    QCOMPARE(sizesLine(QStringLiteral("a.mkv"), 0, 500),
             QStringLiteral("     → a.mkv · 0 bytes → 500 bytes"));
}

// The job's length: the input's duration, or the trimmed part of it, and only the first
// input's Duration line counts.
void TestProgress::lengthOfTheJob_data()
{
    QTest::addColumn<Opt>("trim");
    QTest::addColumn<double>("start");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Opt>("fraction"); // after the lines, at time=00:00:05.00

    const QString d20 = QStringLiteral("  Duration: 00:00:20.00, start: 0.000000, bitrate: 1 kb/s");
    const QString d8 = QStringLiteral("  Duration: 00:00:08.00, start: 0.000000, bitrate: 1 kb/s");
    const QString na = QStringLiteral("  Duration: N/A, bitrate: N/A");
    QTest::newRow("whole input") << Opt() << 0.0 << QStringList{d20} << Opt(0.25);
    QTest::newRow("second input ignored") << Opt() << 0.0 << QStringList{d20, d8} << Opt(0.25);
    QTest::newRow("unknown") << Opt() << 0.0 << QStringList{na, d20} << Opt();
    QTest::newRow("no duration line") << Opt() << 0.0 << QStringList{} << Opt();
    QTest::newRow("trim inside the input") << Opt(10.0) << 2.0 << QStringList{d20} << Opt(0.5);
    QTest::newRow("trim past the end") << Opt(30.0) << 10.0 << QStringList{d20} << Opt(0.5);
    QTest::newRow("trim, input unknown") << Opt(10.0) << 0.0 << QStringList{na} << Opt(0.5);
    QTest::newRow("trim starts past the end") << Opt(10.0) << 25.0 << QStringList{d20} << Opt();
}

void TestProgress::lengthOfTheJob()
{
    QFETCH(Opt, trim);
    QFETCH(double, start);
    QFETCH(QStringList, lines);
    QFETCH(Opt, fraction);
    FfmpegProgress progress(trim, start);
    for (const QString &line : std::as_const(lines))
        progress.feed(line, 0.1);
    progress.feed(QStringLiteral("size=      24kB time=00:00:05.00 bitrate=  65.4kbits/s"), 5);
    QCOMPARE(progress.fraction().has_value(), fraction.has_value());
    QCOMPARE(progress.remaining(6).has_value(), fraction.has_value());
    if (fraction)
        QCOMPARE(*progress.fraction(), *fraction);
}

// An input that runs longer than its Duration line said: the bar text stops short of 100 %,
// and gives up its estimate once the length is plainly wrong.
void TestProgress::noFalseHundredPercent()
{
    FfmpegProgress progress;
    progress.feed(QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 1 kb/s"), 0);
    progress.feed(QStringLiteral("size=1kB time=00:00:10.20 bitrate=1kbits/s"), 4);
    QCOMPARE(*progress.fraction(), 0.99);
    progress.feed(QStringLiteral("size=1kB time=00:00:20.00 bitrate=1kbits/s"), 8);
    QVERIFY(!progress.fraction());
    QVERIFY(!progress.remaining(9));
    // It stays given up, even if a later reading looks sane again.
    progress.feed(QStringLiteral("size=1kB time=00:00:05.00 bitrate=1kbits/s"), 9);
    QVERIFY(!progress.fraction());
}

// The first seconds of an encode are slow (probing, the encoder's look-ahead); the estimate
// soon follows the speed of the work that remains.
void TestProgress::estimateFollowsASlowStart()
{
    EtaEstimator eta;
    QVERIFY(!eta.remaining(1));
    // 4 s at a quarter of the later speed, then 1 % a second for the rest.
    double done = 0;
    double elapsed = 0;
    while (done < 0.75) {
        elapsed += 0.5;
        done += elapsed <= 4 ? 0.00125 : 0.005;
        eta.add(done, elapsed);
    }
    const double truth = (1 - done) / 0.01;
    QVERIFY2(std::abs(*eta.remaining(elapsed) - truth) < 0.05 * truth,
             qPrintable(QString::number(*eta.remaining(elapsed))));
    // Between readings it counts down.
    QCOMPARE(*eta.remaining(elapsed + 2), *eta.remaining(elapsed) - 2);
}

// Progress lines that come in uneven steps (a slow scene, then a fast one) move the estimate by
// little from one reading to the next.
void TestProgress::estimateIsSteadyUnderJitteryLines()
{
    EtaEstimator eta;
    double done = 0;
    double elapsed = 0;
    Opt previous;
    double largestStep = 0;
    for (int i = 0; i < 120; ++i) {
        elapsed += 0.5;
        done += (i % 4 < 2) ? 0.001 : 0.007; // 0.2 %/s and 1.4 %/s by turns; 0.8 %/s overall
        eta.add(done, elapsed);
        const Opt now = eta.remaining(elapsed);
        // The first seconds say little about the speed; from then on the estimate holds steady.
        if (previous && now && elapsed > 10)
            largestStep = std::max(largestStep, std::abs(*now - (*previous - 0.5)));
        previous = now;
    }
    QVERIFY2(largestStep < 1.0, qPrintable(QString::number(largestStep)));
    const double truth = (1 - done) / 0.008;
    QVERIFY2(std::abs(*previous - truth) < 0.1 * truth, qPrintable(QString::number(*previous)));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
