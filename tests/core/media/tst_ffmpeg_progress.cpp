// Reading ffmpeg's progress: its Duration and progress lines, the job's length, and the time
// left of an encode whose encoder holds frames back.
#include "core/media/ffmpeg_progress.h"

#include <QTest>

#include <cmath>

using Opt = std::optional<double>;
Q_DECLARE_METATYPE(Opt)

class TestFfmpegProgress : public QObject
{
    Q_OBJECT
private slots:
    void ffmpegLines_data();
    void ffmpegLines();
    void lengthOfTheJob_data();
    void lengthOfTheJob();
    void noFalseHundredPercent();
    void estimateCountsTheEncodersLookAhead_data();
    void estimateCountsTheEncodersLookAhead();
};

// Lines as ffmpeg prints them, with their leading spaces: the input's Duration line, and the
// progress lines that carry time=.
void TestFfmpegProgress::ffmpegLines_data()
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

void TestFfmpegProgress::ffmpegLines()
{
    QFETCH(QString, line);
    QFETCH(Opt, seconds);
    QFETCH(bool, progress);
    const Opt got = progress ? ffmpegTime(line) : ffmpegDuration(line);
    QCOMPARE(got.has_value(), seconds.has_value());
    if (seconds)
        QCOMPARE(*got, *seconds);
}

// The job's length: the input's duration, or the trimmed part of it, and only the first
// input's Duration line counts.
void TestFfmpegProgress::lengthOfTheJob_data()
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

void TestFfmpegProgress::lengthOfTheJob()
{
    QFETCH(Opt, trim);
    QFETCH(double, start);
    QFETCH(QStringList, lines);
    QFETCH(Opt, fraction);
    FfmpegProgress progress(trim, start);
    for (const QString &line : std::as_const(lines))
        progress.feed(line, 0.1);
    // Half a second of media a second, long enough for the pace to settle.
    for (int second = 1; second <= 10; ++second)
        progress.feed(QStringLiteral("size=      24kB time=00:00:%1 bitrate=  65.4kbits/s")
                          .arg(second * 0.5, 5, 'f', 2, QLatin1Char('0')),
                      second);
    QCOMPARE(progress.fraction().has_value(), fraction.has_value());
    QCOMPARE(progress.remaining(11).has_value(), fraction.has_value());
    if (fraction)
        QCOMPARE(*progress.fraction(), *fraction);
}

// An input that runs longer than its Duration line said: the bar text stops short of 100 %,
// and gives up its estimate once the length is plainly wrong.
void TestFfmpegProgress::noFalseHundredPercent()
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

// An encoder that takes in frames before it gives any out (x264's look-ahead, "q=0.0") while
// the sound runs on: the progress lines count what went in, so the job ends after the input
// does, by the time the encoder takes to empty what it holds. Where the lines count the
// picture that came out, or there is no picture, nothing is added.
void TestFfmpegProgress::estimateCountsTheEncodersLookAhead_data()
{
    QTest::addColumn<bool>("soundAhead"); // time= runs on while the encoder gives nothing out
    QTest::addColumn<bool>("picture");    // the lines carry a picture's quality
    QTest::addColumn<double>("heldBack"); // seconds of media the encoder holds

    QTest::newRow("sound runs ahead of the picture") << true << true << 1.5;
    QTest::newRow("picture alone") << false << true << 0.0;
    QTest::newRow("sound alone") << true << false << 0.0;
}

void TestFfmpegProgress::estimateCountsTheEncodersLookAhead()
{
    QFETCH(bool, soundAhead);
    QFETCH(bool, picture);
    QFETCH(double, heldBack);
    FfmpegProgress progress;
    progress.feed(QStringLiteral("  Duration: 00:00:30.00, start: 0.000000, bitrate: 1 kb/s"), 0.1);
    const auto line = [picture](double time, bool out) {
        const QString sizeAndTime = QStringLiteral("size=0kB time=00:00:%1 bitrate=N/A")
                                        .arg(time, 5, 'f', 2, QLatin1Char('0'));
        if (!picture)
            return sizeAndTime;
        return QStringLiteral("frame=%1 fps=25 q=%2 ")
                   .arg(int(time * 25))
                   .arg(out ? QStringLiteral("29.0") : QStringLiteral("0.0"))
               + sizeAndTime;
    };
    // In the first second the input goes in quickly, 1.5 s of it; then half a second of media
    // a second.
    progress.feed(line(soundAhead ? 0.75 : 0, false), 0.5);
    progress.feed(line(soundAhead ? 1.5 : 0, false), 1.0);
    double time = soundAhead ? 1.5 : 0;
    for (double at = 1.5; at <= 20; at += 0.5) {
        time += 0.25;
        progress.feed(line(time, true), at);
    }
    QVERIFY(progress.remaining(20).has_value());
    const double expected = (30 - time + FfmpegProgress::LOOK_AHEAD_EMPTYING * heldBack) / 0.5;
    QVERIFY2(std::abs(*progress.remaining(20) - expected) < 0.5,
             qPrintable(QStringLiteral("%1, not %2").arg(*progress.remaining(20)).arg(expected)));
}

QTEST_GUILESS_MAIN(TestFfmpegProgress)
#include "tst_ffmpeg_progress.moc"
