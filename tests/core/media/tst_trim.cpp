// The trim's rules: its times as shown and typed, what can't be kept, and the cuts themselves
// made by the real ffmpeg on clips whose frames carry their own numbers; the frame, the
// waveform and the key frame that the trim window shows, from the real tools.
#include "clip_support.h"
#include "core/media/media_probe.h"
#include "core/media/trim.h"

#include <QTemporaryDir>
#include <QTest>

using Opt = std::optional<double>;
Q_DECLARE_METATYPE(Opt)
Q_DECLARE_METATYPE(TrimRange)

// Runs a tool and gives its standard output.
static QByteArray outputOf(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// A PPM's size and the number its frame shows (grey: red is enough).
struct Picture
{
    int width = 0;
    int height = 0;
    int number = -1;
};

// Reads the whole PPM's size, and the number of the `tile`th of `tiles` frames side by side
// (one for a frame, more for a strip).
static Picture readPpm(const QByteArray &ppm, int tiles = 1, int tile = 0)
{
    Picture picture;
    const QList<QByteArray> head = ppm.left(32).split('\n');
    if (head.size() < 3 || head.at(0) != "P6")
        return picture;
    const QList<QByteArray> size = head.at(1).split(' ');
    picture.width = size.value(0).toInt();
    picture.height = size.value(1).toInt();
    const qsizetype data = head.at(0).size() + head.at(1).size() + head.at(2).size() + 3;
    const int tileWidth = picture.width / tiles;
    const auto level = [&](int x) {
        return quint8(ppm.at(
            data + (qsizetype(picture.height / 2) * picture.width + tile * tileWidth + x) * 3));
    };
    if (ppm.size() >= data + qsizetype(picture.width) * picture.height * 3)
        picture.number = frameNumber(level(tileWidth / 6),
                                     level(tileWidth / 2),
                                     level(tileWidth * 5 / 6));
    return picture;
}

class TestTrim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void clockTexts();
    void typedTimes_data();
    void typedTimes();
    void problems_data();
    void problems();
    void exactCuts_data();
    void exactCuts();
    void copyStartsAtTheKeyFrameBefore_data();
    void copyStartsAtTheKeyFrameBefore();
    void framesUprightAndNumbered();
    void hdrFrameToneMapped();
    void waveform();

private:
    QTemporaryDir m_dir;
    QString m_clip;
};

void TestTrim::initTestCase()
{
    // 20 s, a key frame every 2 s.
    m_clip = m_dir.filePath(QStringLiteral("numbered.mp4"));
    QVERIFY(makeNumberedClip(m_clip, 20));
}

void TestTrim::clockTexts()
{
    QCOMPARE(trimClock(65.2), QStringLiteral("0:01:05.2"));
    // Never past the frame it names: 65.29 is still in 65.2.
    QCOMPARE(trimClock(65.29), QStringLiteral("0:01:05.2"));
    QCOMPARE(trimClock(3600.04, 2), QStringLiteral("1:00:00.04"));
    QCOMPARE(trimClock(0.3 * 3, 1), QStringLiteral("0:00:00.9")); // 0.8999999…
    QCOMPARE(trimClock(-1), QStringLiteral("0:00:00.0"));
    QCOMPARE(trimText({65.2, 85.0}), QStringLiteral("0:01:05.2 → 0:01:25.0 (19.8 s)"));
}

void TestTrim::typedTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Opt>("seconds");
    QTest::newRow("as shown") << "0:01:05.2" << Opt(65.2);
    QTest::newRow("hundredths") << "0:01:05.25" << Opt(65.25);
    QTest::newRow("minutes and seconds") << "1:05.2" << Opt(65.2);
    QTest::newRow("seconds") << "65.2" << Opt(65.2);
    QTest::newRow("blanks") << "  65 " << Opt(65.0);
    QTest::newRow("a fraction alone") << ".5" << Opt(0.5);
    QTest::newRow("hours") << "2:00:00" << Opt(7200.0);
    QTest::newRow("empty") << "" << Opt();
    QTest::newRow("words") << "ten" << Opt();
    QTest::newRow("negative") << "-1" << Opt();
    QTest::newRow("60 seconds in a minute") << "1:60" << Opt();
    QTest::newRow("60 minutes in an hour") << "1:60:00" << Opt();
    QTest::newRow("four fields") << "1:2:3:4" << Opt();
    QTest::newRow("a comma") << "1,5" << Opt();
}

void TestTrim::typedTimes()
{
    QFETCH(QString, text);
    QFETCH(Opt, seconds);
    const Opt parsed = parseTrimClock(text);
    QCOMPARE(parsed.has_value(), seconds.has_value());
    if (seconds)
        QVERIFY(qAbs(*parsed - *seconds) < 1e-9);
}

void TestTrim::problems_data()
{
    QTest::addColumn<TrimRange>("range");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a part") << TrimRange{10, 20} << "";
    QTest::newRow("the whole") << TrimRange{0, 60} << "";
    QTest::newRow("a hair past the end") << TrimRange{50, 60.005} << "";
    QTest::newRow("end at the start") << TrimRange{20, 20} << "The end must come after the start.";
    QTest::newRow("end before the start")
        << TrimRange{20, 10} << "The end must come after the start.";
    QTest::newRow("start past the end")
        << TrimRange{61, 70} << "The start is past the end of the file (0:01:00.0).";
    QTest::newRow("start at the end")
        << TrimRange{60, 70} << "The start is past the end of the file (0:01:00.0).";
    QTest::newRow("end past the end")
        << TrimRange{10, 61} << "The end is past the end of the file (0:01:00.0).";
    QTest::newRow("before the beginning")
        << TrimRange{-1, 10} << "The start can't be before the beginning.";
}

void TestTrim::problems()
{
    QFETCH(TrimRange, range);
    QFETCH(QString, problem);
    QCOMPARE(trimProblem(range, 60), problem);
}

// A re-encode starts at the first frame at or after the start and ends with the last before
// the end, its sound as long as its picture. Frames lie every 0.04 s.
void TestTrim::exactCuts_data()
{
    QTest::addColumn<TrimRange>("range");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("between key frames") << TrimRange{10.3, 15.3} << "" << 258 << 382;
    QTest::newRow("on frames") << TrimRange{10.04, 10.2} << "" << 251 << 254;
    QTest::newRow("from the beginning") << TrimRange{0, 4} << "" << 0 << 99;
    QTest::newRow("to the end") << TrimRange{16, 20} << "" << 400 << 499;
    QTest::newRow("one frame before a key frame") << TrimRange{7.96, 8.5} << "" << 199 << 212;
    // The first frame kept lies after the start: counted from it, the end would be late.
    QTest::newRow("end just before a frame") << TrimRange{10.34, 14.75} << "" << 259 << 368;
    QTest::newRow("end on a frame") << TrimRange{8.55, 9.32} << "" << 214 << 232;
    QTest::newRow("with a filter of its own")
        << TrimRange{8.55, 9.32} << "scale=80:-2" << 214 << 232;
}

void TestTrim::exactCuts()
{
    QFETCH(TrimRange, range);
    QFETCH(QString, filter);
    QFETCH(int, first);
    QFETCH(int, last);
    const QString out = m_dir.filePath(QStringLiteral("cut.mp4"));
    QStringList args = {QStringLiteral("-i"),
                        m_clip,
                        QStringLiteral("-c:v"),
                        QStringLiteral("libx264"),
                        QStringLiteral("-preset"),
                        QStringLiteral("ultrafast"),
                        QStringLiteral("-c:a"),
                        QStringLiteral("aac"),
                        out};
    if (!filter.isEmpty()) {
        args.insert(args.size() - 1, QStringLiteral("-vf"));
        args.insert(args.size() - 1, filter);
    }
    QVERIFY(runFfmpeg(trimmedArgs(args, range, false)));
    const QList<int> numbers = frameNumbers(out);
    QVERIFY(!numbers.isEmpty());
    QCOMPARE(numbers.first(), first);
    QCOMPARE(numbers.last(), last);
    const QJsonObject report = probe(out);
    const double video = stream(report, QStringLiteral("video"))
                             .value(QStringLiteral("duration"))
                             .toString()
                             .toDouble();
    const double audio = stream(report, QStringLiteral("audio"))
                             .value(QStringLiteral("duration"))
                             .toString()
                             .toDouble();
    QVERIFY2(qAbs(video - range.length()) <= 0.041, qPrintable(QString::number(video)));
    QVERIFY2(qAbs(audio - range.length()) <= 0.05, qPrintable(QString::number(audio)));
}

// A copy can only start at a key frame: the one the listing finds is where the copy starts,
// in every container, and the copy lasts from it to the end.
void TestTrim::copyStartsAtTheKeyFrameBefore_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("keyFrame");
    QTest::newRow("mkv") << "mkv" << 10.3 << 10.0;
    QTest::newRow("mov") << "mov" << 11.96 << 10.0;
    QTest::newRow("on a key frame") << "mov" << 12.0 << 12.0;
    QTest::newRow("mp4, near the start") << "mp4" << 1.0 << 0.0;
}

void TestTrim::copyStartsAtTheKeyFrameBefore()
{
    QFETCH(QString, extension);
    QFETCH(double, start);
    QFETCH(double, keyFrame);
    const Opt found = keyFrameBefore(outputOf(QStringLiteral("ffprobe"),
                                              keyFrameProbeArgs(m_clip, start)),
                                     start);
    QVERIFY(found);
    QCOMPARE(*found, keyFrame);
    const TrimRange range{start, start + 3};
    const QString out = m_dir.filePath(QStringLiteral("copy.") + extension);
    QVERIFY(runFfmpeg(
        trimmedArgs({QStringLiteral("-i"), m_clip, QStringLiteral("-c"), QStringLiteral("copy"), out},
                    range,
                    true)));
    QCOMPARE(frameNumbers(out).value(0), qRound(keyFrame * 25));
    const double length = probe(out)
                              .value(QStringLiteral("format"))
                              .toObject()
                              .value(QStringLiteral("duration"))
                              .toString()
                              .toDouble();
    QVERIFY2(qAbs(length - (range.end - keyFrame)) < 0.4, qPrintable(QString::number(length)));
    QCOMPARE(copyStartText(10.3, 9.0),
             QStringLiteral("starts 1.3 s earlier, at the key frame before"));
    QCOMPARE(copyStartText(12.0, 12.0), QStringLiteral("starts at the chosen time, on a key frame"));
}

// The window's frame: at the time asked for, upright, at most 640 wide; the strip's: the key
// frames before its times.
void TestTrim::framesUprightAndNumbered()
{
    const QString wide = m_dir.filePath(QStringLiteral("wide.mp4"));
    QVERIFY(makeNumberedClip(wide, 6, 50, false, QStringLiteral("1280x720")));
    Picture picture = readPpm(
        outputOf(QStringLiteral("ffmpeg"), frameArgs(wide, 3.3, 640, nullptr)));
    QCOMPARE(picture.width, 640);
    QCOMPARE(picture.height, 360);
    QCOMPARE(picture.number, 83); // 3.32 s, the first frame at or after 3.3 s
    // The strip: the key frames before its times, side by side in their order.
    const QByteArray strip = outputOf(QStringLiteral("ffmpeg"),
                                      stripArgs(wide, {5.9, 1.5, 3.3}, 160, nullptr));
    QCOMPARE(readPpm(strip).width, 3 * 160);
    QCOMPARE(readPpm(strip).height, 90);
    QCOMPARE(readPpm(strip, 3, 0).number, 100);
    QCOMPARE(readPpm(strip, 3, 1).number, 0);
    QCOMPARE(readPpm(strip, 3, 2).number, 50);
    QCOMPARE(readPpm(outputOf(QStringLiteral("ffmpeg"), stripArgs(wide, {4.5}, 160, nullptr))).number,
             100);
    // Smaller than the width asked for: not enlarged.
    picture = readPpm(outputOf(QStringLiteral("ffmpeg"), frameArgs(m_clip, 1, 640, nullptr)));
    QCOMPARE(picture.width, 160);

    PhoneClip phone;
    phone.size = QStringLiteral("320x180");
    phone.rotate = 90;
    const QString turned = m_dir.filePath(QStringLiteral("phone.mp4"));
    QVERIFY(makePhoneClip(turned, phone));
    picture = readPpm(outputOf(QStringLiteral("ffmpeg"), frameArgs(turned, 0.5, 640, nullptr)));
    QCOMPARE(picture.width, 180);
    QCOMPARE(picture.height, 320);
}

// A phone's HLG clip shown as it is looks grey and dark; the frame is tone-mapped as Compress
// does, and comes out near the ordinary clip it was made from.
void TestTrim::hdrFrameToneMapped()
{
    const QString frames = QStringLiteral(
        "testsrc2=size=320x180:rate=25:duration=2,format=yuv420p,"
        "setparams=range=tv:color_primaries=bt709:color_trc=bt709:colorspace=bt709");
    const QString sdr = m_dir.filePath(QStringLiteral("sdr.mp4"));
    const QString hlg = m_dir.filePath(QStringLiteral("hlg.mp4"));
    QVERIFY(
        runFfmpeg({"-f", "lavfi", "-i", frames, "-c:v", "libx264", "-preset", "ultrafast", sdr}));
    QVERIFY(makeHdrClip(hlg, frames, QStringLiteral("arib-std-b67")));
    const MediaInfo info = probeMedia(hlg, QStringLiteral("ffprobe"));
    QVERIFY(info.video);
    const auto pixels = [](const QStringList &args) {
        const QByteArray ppm = outputOf(QStringLiteral("ffmpeg"), args);
        return ppm.right(320 * 180 * 3);
    };
    const QByteArray ordinary = pixels(frameArgs(sdr, 1, 640, nullptr));
    const auto distance = [&ordinary](const QByteArray &other) {
        double sum = 0;
        for (qsizetype i = 0; i < ordinary.size() && i < other.size(); ++i)
            sum += qAbs(int(quint8(ordinary.at(i))) - int(quint8(other.at(i))));
        return sum / ordinary.size();
    };
    const double asItIs = distance(pixels(frameArgs(hlg, 1, 640, nullptr)));
    const double toneMapped = distance(pixels(frameArgs(hlg, 1, 640, &*info.video)));
    QVERIFY2(toneMapped < asItIs / 2,
             qPrintable(QStringLiteral("%1 %2").arg(toneMapped).arg(asItIs)));
}

// The waveform's peaks: silence stays flat, the tone stands up, in its place along the length.
void TestTrim::waveform()
{
    const QString song = m_dir.filePath(QStringLiteral("song.m4a"));
    QVERIFY(runFfmpeg({QStringLiteral("-f"),
                       QStringLiteral("lavfi"),
                       QStringLiteral("-i"),
                       QStringLiteral("aevalsrc=0:d=2:s=44100,aformat=channel_layouts=stereo"),
                       QStringLiteral("-f"),
                       QStringLiteral("lavfi"),
                       QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440:d=2:sample_rate=44100,volume=4,"
                                      "aformat=channel_layouts=stereo"),
                       QStringLiteral("-filter_complex"),
                       QStringLiteral("[0:a][1:a]concat=n=2:v=0:a=1"),
                       QStringLiteral("-c:a"),
                       QStringLiteral("aac"),
                       song}));
    const QByteArray samples = outputOf(QStringLiteral("ffmpeg"), waveformArgs(song));
    QVERIFY(qAbs(samples.size() / 2 - 4 * WAVEFORM_RATE) < WAVEFORM_RATE / 10);
    const QList<float> peaks = waveformPeaks(samples, 8);
    QCOMPARE(peaks.size(), 8);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(peaks.at(i) < 0.02, qPrintable(QString::number(peaks.at(i))));
    for (int i = 5; i < 8; ++i)
        QVERIFY2(peaks.at(i) > 0.3 && peaks.at(i) < 0.7, qPrintable(QString::number(peaks.at(i))));
    // More columns than samples, and none.
    QCOMPARE(waveformPeaks(QByteArray(4, '\0'), 10).size(), 10);
    QVERIFY(waveformPeaks({}, 10).isEmpty());
}

QTEST_GUILESS_MAIN(TestTrim)
#include "tst_trim.moc"
