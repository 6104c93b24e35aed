// ffprobe's reports read into what the tabs use, what the free DaVinci Resolve on Linux makes of
// clips shaped like phones' and cameras', the rates and sizes of constant-rate DNxHR copies,
// and the room check for a batch's outputs.

#include "clip_support.h"
#include "core/files/disk_space.h"
#include "core/media/ffmpeg_runner.h"
#include "core/media/media_probe.h"
#include "core/media/media_reader.h"
#include "core/media/resolve_import.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

// Makes a set of small clips in a temporary folder before the first test, then checks what probing
// reports about them and what the import rules conclude from those reports. Many tests are
// table-driven: a _data function fills the rows, and the function of the same name runs once per
// row. The tests of rates and sizes build their input by hand and need no clip. Those of the
// prober watch its signals and this program's child processes, so a child left running by one
// would upset the next. The metatype declarations let the import types travel through QTest's
// columns, which hold their values by metatype.
Q_DECLARE_METATYPE(ImportProblem)
Q_DECLARE_METATYPE(QList<ImportProblem>)
Q_DECLARE_METATYPE(ImportVerdict)

static const QStringList DNXHR = {QStringLiteral("-c:v"),
                                  QStringLiteral("dnxhd"),
                                  QStringLiteral("-profile:v"),
                                  QStringLiteral("dnxhr_hq"),
                                  QStringLiteral("-pix_fmt"),
                                  QStringLiteral("yuv422p")};

// Qt Test runs the slots in the order they are declared, after initTestCase. The clips are shared,
// so a test may add files of its own but must leave these as they are.
class TestMediaProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QVERIFY2 inside a lambda returns from the lambda alone: after a clip that fails, the
        // later ones are still made. The failure is recorded all the same, and Qt Test then skips
        // the tests that would need the clips.
        const auto make = [this](const char *name, PhoneClip clip) {
            QVERIFY2(makePhoneClip(path(name), clip), name);
        };
        // What isn't set here comes from PhoneClip's defaults, which readsWhatTheTabsUse and the
        // import table count on to be H.264 video and AAC sound.
        PhoneClip phone;
        phone.size = QStringLiteral("640x360");
        phone.seconds = 4;
        phone.variableRate = true;
        phone.rotate = 270;
        make("phone.mp4", phone);

        // Both sides are odd. The sound is PCM so that the video's codec is the one problem left
        // to report.
        PhoneClip odd;
        odd.size = QStringLiteral("641x361");
        odd.audio = QStringLiteral("pcm_s16le");
        make("odd.mov", odd);

        // The clip with nothing to complain of. The copies of it below change one trait each, so a
        // problem reported for them has a single possible cause.
        PhoneClip clean;
        clean.video = DNXHR;
        clean.audio = QStringLiteral("pcm_s16le");
        make("clean.mov", clean);

        // The length matters as well as the flag: isVariableFrameRate weighs the gap between the
        // rates against the duration.
        PhoneClip vfr = clean;
        vfr.seconds = 4;
        vfr.variableRate = true;
        make("vfr.mov", vfr);

        PhoneClip aac = clean;
        aac.audio = QStringLiteral("aac");
        make("aac.mov", aac);

        PhoneClip turned = clean;
        turned.rotate = 90;
        make("turned.mov", turned);

        PhoneClip hevc;
        // Assigning replaces the default encoder arguments, where the camcorder clip below appends
        // to them. x265 writes its own log beside ffmpeg's, hence the separate log level.
        hevc.video = {QStringLiteral("-c:v"),
                      QStringLiteral("libx265"),
                      QStringLiteral("-x265-params"),
                      QStringLiteral("log-level=error")};
        hevc.audio = QStringLiteral("pcm_s16le");
        make("hevc.mov", hevc);

        // Neither codec is one the import rules know, which gives the two Unknown problems and the
        // softer verdict MayNotImport.
        PhoneClip old;
        old.video = {QStringLiteral("-c:v"), QStringLiteral("mpeg4")};
        old.audio = QStringLiteral("libmp3lame");
        make("old.avi", old);

        PhoneClip camcorder;
        // These are appended, so the default arguments must already choose libx264: -x264opts
        // means nothing to another encoder. The flags turn on interlaced coding and tff=1 puts the
        // top field first, which is what makes the probe report the stream as interlaced.
        camcorder.video << QStringLiteral("-flags") << QStringLiteral("+ildct+ilme")
                        << QStringLiteral("-x264opts") << QStringLiteral("tff=1");
        camcorder.audio = QStringLiteral("ac3");
        make("camcorder.mts", camcorder);

        // Plain text under a video's name: the answer has to come from the content, not from the
        // suffix.
        writeFile(path("notes.mp4"), "shopping list");
    }

    void readsWhatTheTabsUse()
    {
        const MediaInfo info = probeMedia(path("phone.mp4"), QStringLiteral("ffprobe"));
        QVERIFY(info.ok());
        QVERIFY(info.container.contains(QStringLiteral("mp4")));
        // A container's duration follows the last frame and sound packet, which needn't end on
        // exactly 4 s.
        QVERIFY(qAbs(info.duration - 4.0) < 0.1);
        QCOMPARE(info.size, QFileInfo(path("phone.mp4")).size());
        // This has to come before the lines that dereference the optional: QVERIFY leaves the
        // function when the stream is missing. The check of info.audio below does the same for the
        // sound.
        QVERIFY(info.video);
        QCOMPARE(info.video->codec, QStringLiteral("h264"));
        QCOMPARE(QSize(info.video->width, info.video->height), QSize(640, 360));
        // The clip was made with 270, and a turn of 270 degrees is the same as one of -90. The
        // report uses the signed form.
        QCOMPARE(info.video->rotation, -90);
        // A quarter turn either way swaps the sides, so the stored 640x360 is shown as 360x640.
        QCOMPARE(uprightSize(*info.video), QSize(360, 640));
        QCOMPARE(info.video->rFrameRate, Rate({30, 1}));
        QVERIFY(info.video->avgFrameRate.value() < 25);
        QVERIFY(info.audio);
        QCOMPARE(info.audio->codec, QStringLiteral("aac"));
        QCOMPARE(info.audio->sampleRate, 44100);
        QCOMPARE(info.audio->channels, 2);

        QVERIFY(!info.video->interlaced);
        QVERIFY(probeMedia(path("camcorder.mts"), QStringLiteral("ffprobe")).video->interlaced);

        QVERIFY(!probeMedia(path("notes.mp4"), QStringLiteral("ffprobe")).ok());
        QVERIFY(!probeMedia(path("notes.mp4"), QStringLiteral("no-such-ffprobe-kr")).ok());
    }

    void resolveOnLinux_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<ImportProblem>>("problems");
        QTest::addColumn<ImportVerdict>("verdict");
        using P = ImportProblem;
        QTest::newRow("DNxHR and PCM") << "clean.mov" << QList<P>{} << ImportVerdict::Imports;
        // QTEST compares whole lists, so the order of the problems counts: codec, rate, rotation,
        // then sound. The gravest problem sets the verdict: a variable rate or a rotation flag
        // alone gives ImportsBadly, but H.264 or AAC beside them makes it WontImport.
        QTest::newRow("portrait VFR phone clip with AAC")
            << "phone.mp4"
            << QList<P>{P::H264Video, P::VariableFrameRate, P::RotationFlag, P::AacSound}
            << ImportVerdict::WontImport;
        // The odd size adds no problem of its own to the list.
        QTest::newRow("odd size H.264")
            << "odd.mov" << QList<P>{P::H264Video} << ImportVerdict::WontImport;
        QTest::newRow("H.265") << "hevc.mov" << QList<P>{P::H265Video} << ImportVerdict::WontImport;
        QTest::newRow("AAC only") << "aac.mov" << QList<P>{P::AacSound}
                                  << ImportVerdict::WontImport;
        QTest::newRow("variable rate only")
            << "vfr.mov" << QList<P>{P::VariableFrameRate} << ImportVerdict::ImportsBadly;
        QTest::newRow("rotation flag only")
            << "turned.mov" << QList<P>{P::RotationFlag} << ImportVerdict::ImportsBadly;
        QTest::newRow("MPEG-4 and MP3") << "old.avi" << QList<P>{P::UnknownVideo, P::UnknownSound}
                                        << ImportVerdict::MayNotImport;
        // A file that can't be read gives this single problem, without UnknownVideo or
        // UnknownSound on top.
        QTest::newRow("not a video")
            << "notes.mp4" << QList<P>{P::Unreadable} << ImportVerdict::WontImport;
    }
    void resolveOnLinux()
    {
        QFETCH(QString, file);
        const ImportReport report = resolveLinuxImport(
            probeMedia(m_dir.filePath(file), QStringLiteral("ffprobe")));
        QTEST(report.problems, "problems");
        QTEST(report.verdict, "verdict");
    }

    void variableFrameRate_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("average");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<bool>("variable");
        const auto row = [](const char *name,
                            const char *base,
                            const char *average,
                            double duration,
                            bool interlaced,
                            bool variable) {
            QTest::newRow(name) << QString::fromLatin1(base) << QString::fromLatin1(average)
                                << duration << interlaced << variable;
        };
        row("constant", "30/1", "30/1", 60, false, false);
        // Both rates are the same fraction, so a rate that isn't a whole number is no sign of
        // variation.
        row("NTSC", "30000/1001", "30000/1001", 60, false, false);
        // A camera's timestamps rounded to a coarse clock: 29.97 on a base of 30.
        row("rounding", "30/1", "2997/100", 600, false, false);
        // At 25 a second, 1 s should hold 25 frames and holds 24. A single missing frame is 4% of
        // so short a clip, which is why the share alone can't decide: "slight but long" is short
        // by less than 2% and counts as variable.
        row("one frame short of a short clip", "25/1", "24/1", 1, false, false);
        // Six frames a second are missing, 60 over the 10 s.
        row("low light", "30/1", "24/1", 10, false, true);
        // Half a frame a second is missing, which comes to 30 frames over the minute. The rounding
        // row loses 18 over ten minutes and still counts as constant.
        row("slight but long", "30/1", "2950/100", 60, false, true);
        // ffprobe writes 0/0 for a rate it doesn't know. With nothing to compare, the stream is
        // taken as constant.
        row("unknown average", "30/1", "0/0", 60, false, false);
        // A camcorder's 1080i50: the base rate counts fields.
        row("interlaced fields", "50/1", "25/1", 60, true, false);
        // The same rates and duration as the row before, with the interlaced flag off: now the
        // base counts frames, and half of them are missing.
        row("progressive at half the base", "50/1", "25/1", 60, false, true);
    }
    void variableFrameRate()
    {
        QFETCH(QString, base);
        QFETCH(QString, average);
        QFETCH(double, duration);
        VideoStream video;
        // The stream carries nothing but the two rates and the flag. The duration is passed apart
        // because it belongs to the whole file, not to VideoStream.
        video.rFrameRate = Rate::parse(base);
        video.avgFrameRate = Rate::parse(average);
        QFETCH(bool, interlaced);
        video.interlaced = interlaced;
        QTEST(isVariableFrameRate(video, duration), "variable");
    }

    void nominalRate_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("average");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<QString>("nominal");
        const auto row = [](const char *name,
                            const char *base,
                            const char *average,
                            bool interlaced,
                            const char *nominal) {
            QTest::newRow(name) << QString::fromLatin1(base) << QString::fromLatin1(average)
                                << interlaced << QString::fromLatin1(nominal);
        };
        // The expected value is the rate's text, in which a whole rate has no denominator: 25/1
        // reads "25".
        row("constant", "25/1", "25/1", false, "25");
        // The average of 22.5 is ignored as long as the base is a believable rate.
        row("variable keeps the base rate", "30/1", "45/2", false, "30");
        // 2997/100 is 29.97 and 30000/1001 is about 29.97003. So close to a standard rate, the
        // exact fraction is used, and the result isn't 2997/100.
        row("snapped to NTSC", "2997/100", "2997/100", false, "30000/1001");
        row("slow motion", "240/1", "240/1", false, "240");
        // 90000 frames a second can't be a real rate, so the base is dropped and the average of
        // 29.97 is used, then snapped as in the NTSC row above.
        row("odd timestamps: the average", "90000/1", "2997/100", false, "30000/1001");
        row("unusual rate kept", "15/1", "15/1", false, "15");
        // With no base to go by, the average of 18.5 is too far from a standard rate to snap and
        // is rounded to the whole number 19.
        row("average far from any standard", "0/0", "37/2", false, "19");
        row("nothing known", "0/0", "0/0", false, "");
        // 59.94 fields a second make 29.97 frames. Taken as it stands, the base would double the
        // rate.
        row("interlaced: frames, not fields", "60000/1001", "30000/1001", true, "30000/1001");
    }
    void nominalRate()
    {
        QFETCH(QString, base);
        QFETCH(QString, average);
        QFETCH(bool, interlaced);
        VideoStream video;
        video.rFrameRate = Rate::parse(base);
        video.avgFrameRate = Rate::parse(average);
        video.interlaced = interlaced;
        const Rate rate = nominalFrameRate(video);
        // An invalid rate is compared as an empty text, so the rows can write "" for it and
        // nothing depends on what text() gives for such a rate.
        QTEST(rate.isValid() ? rate.text() : QString(), "nominal");
    }

    void rateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("fraction") << "30000/1001"
                                  << "30000/1001";
        QTest::newRow("whole") << "25/1"
                               << "25";
        // A number without a denominator is read as being over 1.
        QTest::newRow("bare") << "50"
                              << "50";
        QTest::newRow("unknown") << "0/0"
                                 << "";
        // Well formed, but no rate can be below zero, so it parses to an invalid Rate.
        QTest::newRow("negative") << "-30/1"
                                  << "";
        // Refused as a whole, rather than read as 30/1 with the rest dropped.
        QTest::newRow("junk") << "30/1/2"
                              << "";
    }
    void rateText()
    {
        QFETCH(QString, text);
        const Rate rate = Rate::parse(text);
        QTEST(rate.isValid() ? rate.text() : QString(), "parsed");
    }

    // The prober hands reports back in the order of the files, whichever ends first.
    void proberKeepsTheOrder()
    {
        QStringList files;
        // Nine files in three rounds, with the unreadable one at indexes 1, 4 and 7; hence the i %
        // 3 != 1 below.
        for (int i = 0; i < 3; ++i)
            files << path("phone.mp4") << path("notes.mp4") << path("clean.mov");
        MediaProber prober(QStringLiteral("ffprobe"));
        QSignalSpy probed(&prober, &MediaProber::probed);
        QSignalSpy finished(&prober, &MediaProber::finished);
        prober.start(files);
        // wait() counts a signal that comes after it is called, so finished must not be emitted
        // from inside start().
        QVERIFY(finished.wait(60000));
        QCOMPARE(probed.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            // The signal's first argument is the file's index, so the i-th signal has to carry i.
            QCOMPARE(probed.at(i).at(0).toInt(), i);
            QCOMPARE(prober.reports().at(i).ok(), i % 3 != 1);
        }
        // The status alone could match by luck; the codec shows that the report at index 2 really
        // is clean.mov's.
        QCOMPARE(prober.reports().at(2).video->codec, QStringLiteral("dnxhd"));
    }

    // ffprobe is never pointed at a pipe, which it would wait on for ever.
    void aPipeIsNotProbed()
    {
        const QString pipe = path("pipe.mp4");
        // Nobody writes to this pipe, so opening it for reading would block and the test would
        // hang. The check has to come before ffprobe is started.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const MediaInfo info = probeMedia(pipe, QStringLiteral("ffprobe"));
        QCOMPARE(info.error, QStringLiteral("not read: it is a pipe, not a regular file."));
        QFile::remove(pipe);
    }

    // A prober that goes while it reads leaves no ffprobe behind it.
    void proberStopsOnTheWay()
    {
        {
            MediaProber prober(QStringLiteral("ffprobe"));
            // The same clip 40 times, so work is still waiting when the scope ends. No event loop
            // runs in between: the destructor meets the prober in full swing.
            prober.start(QStringList(40, path("phone.mp4")));
        }
        // Checked at once, without a retry: the destructor itself must see its children gone
        // before it returns.
        QVERIFY(childPids().isEmpty());
    }

    // A probe that hangs (a file on a stalled mount) is stopped when the prober goes or is
    // abandoned, rather than waited out to its timeout, and its ffprobe goes with it.
    void hangingProbeStops()
    {
        // Child processes inherit the environment, so this must stay in scope for both halves of
        // the test.
        const ScopedEnv hang{{"FAKE_TOOL_HANG", "1"}};
        // Atomic because this thread sets it while the probe's thread polls it.
        std::atomic<bool> stop = false;
        MediaInfo info;
        // probeMedia blocks its caller, so it runs on a thread of its own and leaves this one free
        // to set stop. It writes info by reference; nothing may read info before wait() has
        // returned.
        std::unique_ptr<QThread> thread(QThread::create(
            [&] { info = probeMedia(path("phone.mp4"), QStringLiteral(FAKE_TOOL), &stop); }));
        thread->start();
        // Waits until the tool is really running, so that the stop meets a probe under way and not
        // one yet to begin.
        QTRY_VERIFY(!childPids().isEmpty());
        stop = true;
        QVERIFY(thread->wait());
        QCOMPARE(info.error, QStringLiteral("ffprobe error: stopped"));
        QVERIFY(childPids().isEmpty());

        // On the heap and without an owner, because abandon() leaves the prober to delete itself;
        // an owner here would delete it a second time. The pointer must not be used after that
        // call.
        auto *prober = new MediaProber(QStringLiteral(FAKE_TOOL));
        QSignalSpy destroyed(prober, &QObject::destroyed);
        prober->start({path("phone.mp4")});
        QTRY_VERIFY(!childPids().isEmpty());
        prober->abandon();
        // At once, and its ffprobe within the first poll of the probe's wait, well before its
        // timeout.
        QTRY_COMPARE(destroyed.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(childPids().isEmpty(), FFmpegRunner::PROBE_TIMEOUT_MS / 3);
    }

    // An abandoned prober goes by itself once its probes have ended, leaving no ffprobe.
    void abandonedProberGoesByItself()
    {
        auto *prober = new MediaProber(QStringLiteral("ffprobe"));
        QSignalSpy destroyed(prober, &QObject::destroyed);
        prober->start(QStringList(40, path("phone.mp4")));
        prober->abandon();
        QTRY_COMPARE_WITH_TIMEOUT(destroyed.size(), 1, 30000);
        // By the time destroyed is seen the children must be gone already, where hangingProbeStops
        // allows them a moment longer.
        QVERIFY(childPids().isEmpty());
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        // The value, in its unit, from which the decimal is dropped. The units go up by thousands,
        // not by 1024.
        QTest::addColumn<int>("wholeFrom");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(800) << 10 << "800 bytes";
        // 12.3 is at or above 10, so it loses its decimal.
        QTest::newRow("kilobytes") << qint64(12'300) << 10 << "12 KB";
        QTest::newRow("megabytes") << qint64(340'000'000) << 10 << "340 MB";
        QTest::newRow("a DNxHR minute") << qint64(1'660'000'000) << 10 << "1.7 GB";
        QTest::newRow("terabytes") << qint64(2'000'000'000'000) << 10 << "2.0 TB";
        // Rounding comes before the choice of decimals: 9.97 becomes 10.0, which has reached 10
        // and so reads "10", not "10.0".
        QTest::newRow("rounds up to ten") << qint64(9'970'000) << 10 << "10 MB";
        // 999.7 MB rounds to 1000 MB, which moves up a unit to 1.0 GB.
        QTest::newRow("rounds up to the next unit") << qint64(999'700'000) << 10 << "1.0 GB";
        // The same kind of value as in the kilobytes row, but with the edge at 100: 30.46 keeps a
        // decimal and reads 30.5.
        QTest::newRow("a decimal below 100") << qint64(30'460'000) << 100 << "30.5 MB";
        QTest::newRow("whole from 100") << qint64(410'200'000) << 100 << "410 MB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, wholeFrom);
        QTEST(sizeText(bytes, wholeFrom), "text");
    }

    // Outputs on one file system add up; each file system is measured on its own.
    void shortages()
    {
        // Neither folder is made by this test, and the second lies under parents that don't exist
        // either. Free space must therefore be measured at a folder above them.
        const QString a = m_dir.filePath(QStringLiteral("a"));
        const QString b = m_dir.filePath(QStringLiteral("not/yet/made"));
        QHash<QString, qint64> asked;
        {
            // Stands in for the real measure within this scope: every folder has 1000 bytes free,
            // and the hash notes which folders were asked about.
            ScopedFreeBytes counted([&asked](const QString &folder) -> std::optional<qint64> {
                asked[folder] += 1;
                return 1000;
            });
            // 600 and 300 make 900, within the 1000 free.
            QList<SpaceShortage> found = spaceShortages({{a, 600}, {b, 300}});
            QVERIFY(found.isEmpty());
            // A folder may come more than once: 600, 300 and 200 make 1100. The one shortage gives
            // that whole sum as needed, not the 100 that are lacking.
            found = spaceShortages({{a, 600}, {b, 300}, {a, 200}});
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().needed, 1100);
            QCOMPARE(found.first().free, 1000);
        }
        // The hash has one key per folder asked about. A single key shows that both paths were
        // traced to the same existing folder.
        QVERIFY(asked.size() == 1);

        // The real figure: far more than a few bytes, and none of these needs more.
        QVERIFY(freeBytes(b).value_or(0) > 0);
        QVERIFY(spaceShortages({{b, 10}}).isEmpty());
    }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Lives as long as the test object, so the clips outlast the single tests, and the folder is
    // removed with it.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"
