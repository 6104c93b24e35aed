// The Ringtone tab: its rules from tables, conversions with the real ffmpeg checked with
// ffprobe, and the preview with the real ffplay (on a silent audio driver). A stand-in tool
// shows what the real ones can't do on demand: hang until cancelled, ignore the stop signal.

#include "core/media/ffmpeg_runner.h"
#include "core/media/tool_paths.h"
#include "tab_support.h"
#include "tabs/ringtone_tab.h"

#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>

#include <memory>

// A Ringtone tab, with an ffmpeg path stored when one is given.
struct Harness : TabHarness<RingtoneTab>
{
    // The two defaults make a plain Harness h store no tool path at all. Prefs are built first and
    // handed to the base class, so a stored path is there before the tab is created.
    explicit Harness(const QString &ffmpegPath = {}, const QString &ffprobePath = {})
        : TabHarness(prefsFor(ffmpegPath, ffprobePath))
    {}
    // Static because it runs while the base class is still being constructed, when no Harness
    // member can be used yet.
    static Json prefsFor(const QString &ffmpegPath, const QString &ffprobePath)
    {
        Json prefs = Json::object();
        // An empty argument leaves the key out instead of storing an empty string, so the prefs
        // look like those of a user who has set nothing.
        if (!ffmpegPath.isEmpty())
            prefs["ffmpeg_path"] = ffmpegPath.toStdString();
        if (!ffprobePath.isEmpty())
            prefs["ffprobe_path"] = ffprobePath.toStdString();
        return prefs;
    }
    // Idle means that no conversion, and no read of the song before one, is under way. The preview
    // is left out on purpose: previewAndConversionSideBySide waits for idle() while ffplay is
    // still playing. All three widgets have to agree, so a half-finished reset of the form counts
    // as busy.
    bool idle() const
    {
        return tab->createButton()->isEnabled() && !tab->cancelButton()->isEnabled()
               && !tab->progressBar()->isBusy();
    }
};

// ffmpeg's measure of a file's loudness, in dB.
static double meanVolume(const QString &path)
{
    // The file is decoded in full through the volumedetect filter into the null muxer, so nothing
    // is written to disk. The figure comes from the text ffmpeg prints at the end.
    QProcess process;
    // ffmpeg prints the filter's report on standard error; merged channels let the one readAll()
    // below see it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-i", path, "-af", "volumedetect", "-f", "null", "-"});
    process.waitForFinished(30000);
    // Captures the signed number alone: "mean_volume: -21.3 dB" gives "-21.3".
    const auto match = QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+) dB"))
                           .match(QString::fromUtf8(process.readAll()));
    // 1000 marks a missing reading. It can't be mistaken for a measured one, since volumedetect's
    // mean is 0 dB or lower.
    return match.hasMatch() ? match.captured(1).toDouble() : 1000;
}

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name. Each test that needs a tab builds its own Harness, so
// forms, logs and output folders aren't shared. What is shared is the clip in m_clips and the
// process environment: HOME, PATH and the variables read by the fake tool.
class TestRingtoneTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Kept as raw bytes so that cleanupTestCase can put back exactly what was there.
        m_oldHome = qgetenv("HOME");
        // Points HOME at the temporary clip folder, so that what looks up the home folder from
        // here on, child processes included, doesn't touch the real one.
        qputenv("HOME", QFile::encodeName(m_clips.path()));
        // Child processes inherit this, so ffplay plays through SDL's dummy driver and the preview
        // tests need no sound card.
        qputenv("SDL_AUDIODRIVER", "dummy");
        // Several tests count on the 10 seconds: a start of 8 s must leave 2 s, a start of 9 s
        // must leave 1 s, and a start of 10 s must be refused. Changing the length means changing
        // those numbers and the "00:00:10 long" message too.
        QVERIFY(makeClip(m_clips.filePath(QStringLiteral("clip.mp4")), 10));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    // ---- rules

    void startTimes_data()
    {
        // Each row gives the typed text, whether it can be read, the seconds it stands for, and
        // how those seconds are written back.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("hms");
        QTest::newRow("00:00:15") << "00:00:15" << true << 15ll << "00:00:15";
        QTest::newRow("0:15") << "0:15" << true << 15ll << "00:00:15";
        QTest::newRow("15") << "15" << true << 15ll << "00:00:15";
        // Two fields are minutes and seconds: 1 * 60 + 30 = 90.
        QTest::newRow("1:30") << "1:30" << true << 90ll << "00:01:30";
        QTest::newRow("blanks around fields") << " 1 : 30 " << true << 90ll << "00:01:30";
        // Fields aren't held to 59; the surplus carries over when the time is written back, so
        // 0:90 becomes 00:01:30.
        QTest::newRow("0:90") << "0:90" << true << 90ll << "00:01:30";
        QTest::newRow("0:0:75") << "0:0:75" << true << 75ll << "00:01:15";
        // 1 * 3600 + 2 * 60 + 3 = 3723.
        QTest::newRow("01:02:03") << "01:02:03" << true << 3723ll << "01:02:03";
        QTest::newRow("+5") << "+5" << true << 5ll << "00:00:05";
        // Negative times count as readable. Written back, the hours are rounded down: -5 = -1 *
        // 3600 + 3595, and 3595 s is 59 min 55 s, hence -1:59:55.
        QTest::newRow("-5") << "-5" << true << -5ll << "-1:59:55";
        // The sign belongs to the minutes field alone, and minus zero minutes is zero, so 30 s
        // remain.
        QTest::newRow("-0:30") << "-0:30" << true << 30ll << "00:00:30";
        // Here the sign is on the seconds, so the total is -30 = -1 * 3600 + 3570, and 3570 s is
        // 59 min 30 s.
        QTest::newRow("0:-30") << "0:-30" << true << -30ll << "-1:59:30";
        // Hours neither wrap at a day nor get cut to two digits: 100 * 3600 = 360000.
        QTest::newRow("100 hours") << "100:0:0" << true << 360000ll << "100:00:00";
        // Fractions, empty fields, a fourth field and a blank between sign and digits are all
        // refused. The 0 and "" only fill the columns; startTimes compares neither when valid is
        // false.
        for (const char *bad : {"", "   ", "1.5", "1:", ":5", "abc", "1:2:3:4", "- 5"})
            QTest::newRow(bad) << bad << false << 0ll << "";
    }
    void startTimes()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, seconds);
        // The optional keeps "can't be read" apart from every number, which matters because 0 and
        // negative values are legitimate results.
        const std::optional<qint64> read = hmsToSeconds(text);
        QCOMPARE(read.has_value(), valid);
        if (valid) {
            QCOMPARE(*read, seconds);
            // QTEST compares with the current row's "hms" column. It checks the normalised form
            // rather than the typed one, so "15" and "0:15" both have to give 00:00:15.
            QTEST(secondsToHms(seconds), "hms");
        }
    }

    void outputNames_data()
    {
        // The rows fit one rule: take a final .m4r off, then a final .m4a, each at most once and
        // in that order, and add .m4r.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "my_ringtone"
                               << "my_ringtone.m4r";
        QTest::newRow(".m4r") << "tone.m4r"
                              << "tone.m4r";
        QTest::newRow(".m4a") << "tone.m4a"
                              << "tone.m4r";
        // Both endings go: tone.m4a.m4r loses .m4r, then .m4a, and tone gets .m4r again.
        QTest::newRow(".m4a.m4r") << "tone.m4a.m4r"
                                  << "tone.m4r";
        // The same two endings the other way round lose only the last one. By the time .m4a is
        // off, the step for .m4r is past, so tone.m4r gets a second .m4r.
        QTest::newRow(".m4r.m4a") << "tone.m4r.m4a"
                                  << "tone.m4r.m4r";
        // Endings are matched by exact case, so .M4R is treated as part of the name.
        QTest::newRow("upper case") << "Tone.M4R"
                                    << "Tone.M4R.m4r";
        QTest::newRow("empty") << ""
                               << "ringtone.m4r";
        // Blanks alone count as no name and give the default, just as an empty field does.
        QTest::newRow("blanks") << "   "
                                << "ringtone.m4r";
        // The default name is for a field with nothing typed in it; one holding just the extension
        // isn't empty, so it stays as it is.
        QTest::newRow("extension only") << ".m4r"
                                        << ".m4r";
    }
    void outputNames()
    {
        QFETCH(QString, typed);
        QTEST(ringtoneFileName(typed), "name");
    }

    // ffplay beside the ffmpeg that runs, else the one on the search path.
    void ffplayBesideFfmpeg()
    {
        // Takes findFfplay through three cases: ffplay beside a full ffmpeg path, an ffmpeg name
        // without a folder, and a folder whose ffplay is gone.
        QTemporaryDir tools;
        const QString ffmpeg = tools.filePath(QStringLiteral("ffmpeg"));
        const QString ffplay = tools.filePath(QStringLiteral("ffplay"));
        for (const QString &path : {ffmpeg, ffplay}) {
            writeFile(path, "#!/bin/sh\n");
            // Both files need the execute bit to pass as programs; a freshly written file doesn't
            // have it.
            QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QCOMPARE(findFfplay(ffmpeg, {}), ffplay);
        // The expected fallback is looked up on the machine running the test, so a real ffplay
        // must be installed there.
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffplay"));
        QVERIFY(!onPath.isEmpty());
        // A bare "ffmpeg" names no folder to look in, so the search path decides.
        QCOMPARE(findFfplay(QStringLiteral("ffmpeg"), {}), onPath);
        // Only ffplay goes. The ffmpeg beside it stays, which shows that a folder with ffmpeg but
        // no ffplay still leads to the fallback.
        QFile::remove(ffplay);
        QCOMPARE(findFfplay(ffmpeg, {}), onPath);
    }

    void formProblemsStopAtTheFirst()
    {
        // The form is checked in a fixed order: source, start time, output folder. Each step below
        // mends one problem so that the next one surfaces, and a click may report one box only.
        Harness h;
        BoxRecorder boxes;
        h.tab->log()->append(QStringLiteral("earlier"));
        // Two things are wrong now, no source and an unreadable start, yet both buttons must
        // complain about the source alone.
        h.tab->startEntry()->setText(QStringLiteral("abc"));
        click(h.tab->createButton());
        click(h.tab->previewButton());
        QCOMPARE(boxes.boxes.size(), 2);
        for (const auto &box : boxes.boxes)
            QCOMPARE(box.title, QStringLiteral("No file"));

        // The song only has to exist here, because each click is refused before a tool would open
        // it.
        writeFile(h.path(QStringLiteral("song.mp3")));
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->createButton());
        QCOMPARE(boxes.boxes.last().title, QStringLiteral("Invalid start time"));
        QCOMPARE(boxes.boxes.last().text,
                 QStringLiteral(
                     "Start time must be in HH:MM:SS or MM:SS format.\nExample: 00:00:15"));

        // An output folder that can't be made is said, not skipped silently.
        h.tab->startEntry()->setText(QStringLiteral("0:05"));
        // A plain file stands where the parent folder would have to be, so creating blocker/tones
        // has to fail, even for a user with full rights.
        writeFile(h.path(QStringLiteral("blocker")));
        h.tab->outputPicker()->set(h.path(QStringLiteral("blocker/tones")));
        click(h.tab->createButton());
        QCOMPARE(boxes.boxes.last().title, QStringLiteral("Output folder"));
        QVERIFY(boxes.boxes.last().text.contains(h.path(QStringLiteral("blocker/tones"))));

        // Two boxes for the missing source, one for the start time, one for the folder.
        QCOMPARE(boxes.boxes.size(), 4);
        // A refused click must leave the earlier log and the status line alone; they are cleared
        // or written only once a job really begins.
        QCOMPARE(h.log(), QStringLiteral("earlier\n"));
        QVERIFY(h.statuses.isEmpty());
        QVERIFY(h.idle());
    }

    void argumentListFollowsTheForm_data()
    {
        // The factor is the percentage divided by 100, always with two decimals: 123 gives 1.23
        // and 50 gives 0.50.
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("factor");
        QTest::newRow("default form") << 30 << 100 << "1.00";
        QTest::newRow("quiet, longest") << 40 << 50 << "0.50";
        QTest::newRow("123 %") << 1 << 123 << "1.23";
        QTest::newRow("loudest") << 12 << 200 << "2.00";
    }
    void argumentListFollowsTheForm()
    {
        QFETCH(int, duration);
        QFETCH(int, volume);
        QFETCH(QString, factor);
        Harness h;
        // The untouched form is checked first, before the row's values go in; otherwise the
        // "default form" row would prove nothing about the defaults.
        QCOMPARE(h.tab->durationLabel()->text(), QStringLiteral("30 s"));
        QCOMPARE(h.tab->volumeLabel()->text(), QStringLiteral("100%"));
        // QSlider clamps a value outside its range. The label checks below would then show the
        // clamped number, so they also prove that 40 s and 200% can be reached.
        h.tab->durationSlider()->setValue(duration);
        h.tab->volumeSlider()->setValue(volume);
        QCOMPARE(h.tab->durationLabel()->text(), QStringLiteral("%1 s").arg(duration));
        QCOMPARE(h.tab->volumeLabel()->text(), QStringLiteral("%1%").arg(volume));
        // Order matters to ffmpeg. -ss and -t stand before -i and so apply to the input: the
        // source is opened at the start time and read for that long. Everything after -i shapes
        // the output, and the output path comes last.
        const QStringList expected = QStringList{"-y",
                                                 "-ss",
                                                 "00:00:00",
                                                 "-t",
                                                 QString::number(duration),
                                                 "-i",
                                                 "/v/in.mov",
                                                 "-vn",
                                                 "-acodec",
                                                 "aac",
                                                 "-b:a",
                                                 "128k",
                                                 "-ar",
                                                 "44100",
                                                 "-ac",
                                                 "2",
                                                 "-af",
                                                 "volume=" + factor}
                                     + SOURCE_TAG_OPTIONS + QStringList{"/o/.tmp.m4a"};
        // The start goes in as a number of seconds and comes out as HH:MM:SS. The paths are made
        // up, since only the list is compared and nothing is run.
        QCOMPARE(h.tab->buildArgs("/v/in.mov", 0, duration, "/o/.tmp.m4a"), expected);
    }

    // ---- conversions with the real ffmpeg

    void ringtoneEndToEnd()
    {
        // One whole conversion seen from outside: buttons, log, status line, the streams of the
        // result and what is left in the folder.
        Harness h;
        const QString source = h.path(QStringLiteral("party.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        const QString out = h.path(QStringLiteral("tones/my_ringtone.m4r"));
        QVERIFY(QDir().mkpath(h.path(QStringLiteral("tones"))));
        // An older file under the same name shows that a successful job replaces it.
        writeFile(out, "an older ringtone");
        h.tab->sourcePicker()->set(source);
        h.tab->outputPicker()->set(QStringLiteral("tones")); // beside the source
        h.tab->startEntry()->setText(QStringLiteral("0:02"));
        h.tab->durationSlider()->setValue(3);
        click(h.tab->createButton());
        // Checked with no wait in between: the click itself must switch the buttons, before the
        // event loop runs again.
        QVERIFY(!h.idle());
        QVERIFY(!h.tab->previewButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);

        const QString log = h.log();
        // The whole opening is compared, so the resolved output path is covered as well: "tones"
        // typed in the form has to show up as the folder beside the source.
        QVERIFY2(log.startsWith(QStringLiteral("▶  Source : %1\n\n   Output : %2\n\n   Start  : "
                                               "00:00:02\n\n   Length : 3s\n\n\n")
                                    .arg(source, out)),
                 qPrintable(log));
        QVERIFY(log.endsWith(
            doneLines(QStringLiteral("\n✅  Ringtone saved: %1\n").arg(out), source, out)
            + QStringLiteral("\n\n📱  To install on iPhone:\n"
                             "    ✉  Email: Email this file to yourself → open on iPhone → "
                             "tap to set.\n"
                             "    ☁  Cloud: Upload to iCloud/Google Drive → open on iPhone.\n"
                             "    🎸  GarageBand: Import into GarageBand on iPhone → Share → "
                             "Ringtone.\n"
                             "    🪟  Windows: iTunes → Tones → drag .m4r in → Sync.\n"
                             "    🍎  Mac: Finder → device → drag .m4r in → Sync.\n"
                             "    🐧  Linux: Use email or cloud method (no iTunes "
                             "available).\n\n")));
        // Exactly two status messages, in this order; progress in between must not add others.
        QCOMPARE(h.statuses,
                 QStringList(
                     {"Creating ringtone: my_ringtone.m4r", "✅  Ringtone ready: my_ringtone.m4r"}));

        const QJsonObject report = probe(out);
        const QJsonObject audio = stream(report, QStringLiteral("audio"));
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("44100"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 2);
        // The source is an .mp4, and a ringtone must hold sound alone.
        QVERIFY(stream(report, QStringLiteral("video")).isEmpty());
        const double seconds = durationOf(out);
        // AAC comes in frames of 1024 samples, about 23 ms at 44100 Hz, so the length can't be
        // exact; 0.05 s allows for about two frames.
        QVERIFY2(qAbs(seconds - 3) < 0.05, qPrintable(QString::number(seconds)));
        QVERIFY(tempFiles(h.path(QStringLiteral("tones"))).isEmpty());
        // One file means that the older ringtone was replaced, not kept under another name.
        QVERIFY(QDir(h.path(QStringLiteral("tones"))).entryList(QDir::Files).size() == 1);
    }

    void startAndVolumeReachTheSound()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        // Five seconds leave enough sound for a steady mean, and are more than the clip has left
        // in the last step below.
        h.tab->durationSlider()->setValue(5);
        QMap<int, double> loudness;
        // The volume is in the file name, so the three results lie side by side and can be
        // measured one by one. No output folder is set, so they land beside the source.
        for (int volume : {50, 100, 200}) {
            h.tab->volumeSlider()->setValue(volume);
            h.tab->nameEntry()->setText(QStringLiteral("v%1").arg(volume));
            click(h.tab->createButton());
            QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
            loudness[volume] = meanVolume(h.path(QStringLiteral("v%1.m4r").arg(volume)));
        }
        // Half and double the amplitude: about 6 dB either way.
        QVERIFY2(loudness[50] < loudness[100] - 5, qPrintable(QString::number(loudness[50])));
        // Doubling is 20 * log10(2), about 6.02 dB. Asking for 5 leaves roughly 1 dB for what the
        // lossy encoder changes.
        QVERIFY2(loudness[200] > loudness[100] + 5, qPrintable(QString::number(loudness[200])));

        // The section starts where asked: 8 s into a 10 s clip leaves 2 s.
        h.tab->startEntry()->setText(QStringLiteral("00:00:08"));
        // The duration slider is still at 5 s, so the 2 s measured below come from the clip
        // ending, not from the form.
        h.tab->nameEntry()->setText(QStringLiteral("tail"));
        click(h.tab->createButton());
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
        const double seconds = durationOf(h.path(QStringLiteral("tail.m4r")));
        QVERIFY2(qAbs(seconds - 2) < 0.05, qPrintable(QString::number(seconds)));
    }

    void theM4aNeverLandsOnAnotherFile()
    {
        // An .m4a source in the output folder with the output's own base name.
        Harness h;
        // The output will be my_ringtone.m4r in this same folder. Had the job encoded to
        // my_ringtone.m4a first and renamed it afterwards, it would have overwritten its own
        // source.
        const QString source = h.path(QStringLiteral("my_ringtone.m4a"));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", source}));
        // The bytes are kept, not just the size or the fact that the file exists, so that a source
        // re-encoded in place would be noticed.
        const QByteArray before = readFile(source);
        h.tab->sourcePicker()->set(source);
        click(h.tab->createButton());
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
        QVERIFY2(h.log().contains(QStringLiteral("✅  Ringtone saved")), qPrintable(h.log()));
        QCOMPARE(readFile(source), before);
        QCOMPARE(stream(probe(h.path(QStringLiteral("my_ringtone.m4r"))), QStringLiteral("audio"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("aac"));
    }

    // The start is checked against the song's length before anything is written; a section
    // that runs past the end is only shorter.
    void startAgainstTheSongsLength_data()
    {
        // The limit is strict: 9 s into a 10 s song is accepted, 10 s is already refused.
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a second before the end") << "00:00:09" << false;
        QTest::newRow("at the end") << "00:00:10" << true;
        QTest::newRow("past the end") << "0:25" << true;
        QTest::newRow("an hour in") << "1:00:00" << true;
    }
    void startAgainstTheSongsLength()
    {
        QFETCH(QString, start);
        QFETCH(bool, refused);
        Harness h;
        BoxRecorder boxes;
        const QString source = h.path(QStringLiteral("song.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        const QString out = h.path(QStringLiteral("my_ringtone.m4r"));
        // A ringtone from before shows both outcomes: replaced when the start is accepted,
        // untouched when it is refused.
        writeFile(out, "a good ringtone");
        h.tab->log()->append(QStringLiteral("earlier"));
        h.tab->sourcePicker()->set(source);
        h.tab->startEntry()->setText(start);
        click(h.tab->createButton());
        // Even a start that will be refused makes the tab busy at first. The length is read in the
        // background, and the verdict comes only when that read ends.
        QVERIFY(!h.idle());
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
        QVERIFY(!h.tab->isRunning());
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
        if (!refused) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY2(h.log().contains(QStringLiteral("✅  Ringtone saved: %1").arg(out)),
                     qPrintable(h.log()));
            const double seconds = durationOf(out);
            // The slider is at its default of 30 s, but only 10 - 9 = 1 s of song is left.
            QVERIFY2(qAbs(seconds - 1) < 0.05, qPrintable(QString::number(seconds)));
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Warning);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Start time too late"));
        // The box shows the start in normal form, not as typed: 0:25 appears as 00:00:25.
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("Start time must be before the end of the file.\n"
                                "The file is 00:00:10 long; the start time is %1.")
                     .arg(secondsToHms(*hmsToSeconds(start))));
        // The job ends before its opening lines, so the log and the status line look as if Create
        // had never been clicked.
        QCOMPARE(h.log(), QStringLiteral("earlier\n"));
        QVERIFY(h.statuses.isEmpty());
        QCOMPARE(readFile(out), QByteArray("a good ringtone"));
        // QDir::Hidden makes dot-files count too, so a leftover under a hidden name would break
        // the comparison.
        QCOMPARE(QDir(h.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"my_ringtone.m4r", "song.mp4"}));
        QVERIFY(h.tab->createButton()->isEnabled());
        QVERIFY(h.tab->previewButton()->isEnabled());
    }

    // The song's length is read by an ffprobe that waits for a gate to open: meanwhile the tab
    // runs, a second Create reads nothing more, and Cancel drops the read for good.
    void createWhileTheSongIsRead()
    {
        // Two files steer the test. The reader waits until "open" exists, and "runs" tells that a
        // reader has started and which paths it was given.
        QTemporaryDir gateDir;
        const QString gate = gateDir.filePath(QStringLiteral("open"));
        const QString runs = gateDir.filePath(QStringLiteral("runs"));
        const QString realReader = readerProgram(QStringLiteral("ffprobe"));
        QVERIFY(!realReader.isEmpty());
        // A reader beside the configured ffprobe that waits for the gate, and notes the paths
        // it is given.
        ToolPath tools;
        tools.add(QStringLiteral("ffprobe"),
                  QStandardPaths::findExecutable(QStringLiteral("ffprobe")));
        // The tab is given only the ffprobe path and looks for the reader under this name in the
        // same folder. Another name or folder would leave the script unused, and the gate would
        // hold nothing back.
        const QString reader = tools.path() + QStringLiteral("/kettlereel-reader");
        // ": >>" creates the notes file before the wait, so the test can see that the reader is up
        // while it still hangs. After the gate opens, tee copies the incoming paths to the notes
        // and passes them on to the real reader. The three-argument arg() fills all places in one
        // pass, so a "%1" inside a path isn't replaced again.
        writeFile(reader,
                  QStringLiteral("#!/bin/sh\n: >> '%1'\nwhile [ ! -e '%2' ]; do sleep 0.02; done\n"
                                 "tee -a '%1' | '%3'\n")
                      .arg(runs, gate, realReader)
                      .toUtf8());
        QFile(reader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        Harness h({}, tools.path() + QStringLiteral("/ffprobe"));
        BoxRecorder boxes;
        const QString source = h.path(QStringLiteral("song.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        h.tab->durationSlider()->setValue(2);

        // A second Create during the read starts no second read nor a second conversion.
        click(h.tab->createButton());
        // isRunning() must already be true during the read, although no conversion exists yet.
        QVERIFY(h.tab->isRunning());
        QVERIFY(!h.tab->createButton()->isEnabled());
        QVERIFY(!h.tab->previewButton()->isEnabled());
        QVERIFY(h.tab->cancelButton()->isEnabled());
        // Waits until the reader is really up, so that the second start below falls inside the
        // read and not before it.
        QTRY_VERIFY(QFileInfo::exists(runs));
        // Called directly because Create is disabled and a click on it would do nothing. The guard
        // inside start() is what this tries.
        h.tab->start();
        writeFile(gate);
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
        // The song is read once; the finished ringtone is read too, before it is kept.
        QCOMPARE(readFile(runs).count(QFile::encodeName(source) + '\0'), 1);
        // A second conversion would have written its own opening lines.
        QCOMPARE(h.log().count(QStringLiteral("▶  Source")), 1);
        QVERIFY(h.log().contains(QStringLiteral("✅  Ringtone saved")));
        // Kept for the second half, where a cancelled job has to leave these very bytes in place.
        const QByteArray ringtone = readFile(h.path(QStringLiteral("my_ringtone.m4r")));
        QVERIFY(!ringtone.isEmpty());

        // Cancel during the read: idle at once, the log as it was, and the read's late end
        // begins nothing.
        QFile::remove(gate);
        // Both files must be gone first. With the gate still there the read would finish at once,
        // and with the old notes still there the wait below would pass before the new reader is
        // up.
        QFile::remove(runs);
        h.statuses.clear();
        const QString log = h.log();
        h.tab->startEntry()->setText(QStringLiteral("00:00:05"));
        click(h.tab->createButton());
        QTRY_VERIFY(QFileInfo::exists(runs));
        click(h.tab->cancelButton());
        // No QTRY here: Cancel has to free the form within the click, without waiting for the
        // reader to go away.
        QVERIFY(h.idle());
        QVERIFY(!h.tab->isRunning());
        QVERIFY(h.tab->previewButton()->isEnabled());
        QCOMPARE(h.statuses, QStringList{"Cancelled."});
        // Opens the gate for a reader that may still be waiting, so that a late result has every
        // chance to arrive.
        writeFile(gate);
        QTRY_VERIFY(childPids().isEmpty());
        // A child that has gone may still have its finished signal in the queue; 100 ms of event
        // loop lets it be handled before the checks.
        QTest::qWait(100);
        QVERIFY(h.idle());
        QCOMPARE(h.log(), log);
        QCOMPARE(h.statuses, QStringList{"Cancelled."});
        QCOMPARE(readFile(h.path(QStringLiteral("my_ringtone.m4r"))), ringtone);
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
        QVERIFY(boxes.boxes.isEmpty());
    }

    // ---- cancel, with a stand-in that runs until stopped

    void cancelMidWay()
    {
        // The fake goes by the name ffmpeg, and the Harness stores no path of its own. Locals are
        // destroyed in reverse order, so the tab goes before the environment and the tool folder
        // it was using.
        ToolPath tools;
        tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        // The fake prints one progress line and then hangs, so the job can't finish before Cancel
        // is clicked.
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_OUT", "size=  12kB\n"}};
        Harness h;
        writeFile(h.path(QStringLiteral("song.mp3")));
        writeFile(h.path(QStringLiteral("my_ringtone.m4r")), "an older ringtone");
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->createButton());
        // The line reaching the log proves that the child is running and its output is being read.
        // Cancelling earlier could hit the read of the song instead, which leaves other traces.
        QTRY_VERIFY(h.log().contains(QStringLiteral("size=  12kB")));
        click(h.tab->cancelButton());
        QVERIFY(h.idle());
        // The buttons are free at once, but the closing lines are written only after the child has
        // ended, hence the wait.
        QTRY_VERIFY(h.log().endsWith(
            QStringLiteral("\n⛔  Cancelled by user.\n\n\n⏹  Stopped: song.mp3\n\n")));
        QCOMPARE(h.statuses, QStringList({"Creating ringtone: my_ringtone.m4r", "Cancelled."}));
        // The conversion writes to a temporary file and takes the final name only on success, so a
        // cancelled one leaves the older ringtone whole.
        QCOMPARE(readFile(h.path(QStringLiteral("my_ringtone.m4r"))),
                 QByteArray("an older ringtone"));
        QVERIFY(tempFiles(h.dir.path()).isEmpty());
    }

    void bareSourceNameWritesInTheWorkingFolder()
    {
        ToolPath tools;
        tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        Harness h;
        writeFile(h.path(QStringLiteral("song.mp3")));
        // The working folder belongs to the whole process, so it is remembered here and put back
        // for the tests that follow.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(h.dir.path());
        // The name has no folder part, so "beside the source" has to mean the working folder.
        h.tab->sourcePicker()->set(QStringLiteral("song.mp3"));
        click(h.tab->createButton());
        QTRY_VERIFY(h.idle());
        QDir::setCurrent(cwd);
        // The log must give the full path even though the source was typed without one.
        QVERIFY2(h.log().contains(QStringLiteral("✅  Ringtone saved: %1")
                                      .arg(h.path(QStringLiteral("my_ringtone.m4r")))),
                 qPrintable(h.log()));
        QVERIFY(QFileInfo::exists(h.path(QStringLiteral("my_ringtone.m4r"))));
    }

    void lateEndOfACancelledJobLeavesTheNextAlone()
    {
        ToolPath tools;
        tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        // Ignoring the stop signal keeps the first child alive after Cancel until it is killed,
        // long enough for a second job to start beside it.
        ScopedEnv env{{"FAKE_TOOL_HANG", "1"}, {"FAKE_TOOL_IGNORE_TERM", "1"}};
        Harness h;
        writeFile(h.path(QStringLiteral("song.mp3")));
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->createButton());
        // The conversion starts once the source has been read.
        QTRY_COMPARE(h.statuses.value(0), QStringLiteral("Creating ringtone: my_ringtone.m4r"));
        // One child means that the reader of the song has gone and only the conversion is left, so
        // the counts below are about conversions.
        QTRY_COMPARE(childPids().size(), 1);
        click(h.tab->cancelButton());
        h.tab->nameEntry()->setText(QStringLiteral("second"));
        click(h.tab->createButton());
        QTRY_COMPARE(h.statuses.last(), QStringLiteral("Creating ringtone: second.m4r"));
        // The cancelled child is still within its grace time, so both conversions are alive.
        QTRY_COMPARE(childPids().size(), 2);
        // Each job has a temporary file of its own. With a shared one, the dying first job could
        // delete or spoil what the second is writing.
        QCOMPARE(tempFiles(h.dir.path()).size(), 2);

        // The first child is killed after its grace time; the second job runs on untouched.
        QTRY_COMPARE_WITH_TIMEOUT(childPids().size(), 1, KILL_GRACE_MS + 5000);
        // Leaves time for the first child's end to be handled; a slot that mixed up the jobs would
        // now reset the form of the second.
        QTest::qWait(100);
        QVERIFY(h.tab->cancelButton()->isEnabled());
        QVERIFY(!h.tab->createButton()->isEnabled());
        // The killed job has removed its own temporary file and left the other.
        QCOMPARE(tempFiles(h.dir.path()).size(), 1);
        // A child killed after Cancel ends abnormally, but that must not be logged as a failed
        // conversion.
        QVERIFY(!h.log().contains(QStringLiteral("❌")));
        click(h.tab->cancelButton());
    }

    // ---- the preview, with the real ffplay

    void previewPlaysToItsEnd()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        // A one-second section lets ffplay reach its own end quickly.
        h.tab->durationSlider()->setValue(1);
        click(h.tab->previewButton());
        QVERIFY(!h.tab->previewButton()->isEnabled());
        QVERIFY(h.tab->stopPreviewButton()->isEnabled());
        // The process doesn't appear within the click, so the list has to be waited for, while the
        // buttons above have already changed.
        QTRY_COMPARE(h.tab->previews().size(), 1);
        // isRunning() counts a preview as well, unlike idle(), which looks only at the
        // conversion's widgets.
        QVERIFY(h.tab->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(h.log().endsWith(QStringLiteral("✅  Preview ended.\n\n")), 20000);
        QCOMPARE(h.log(),
                 QStringLiteral("🔊  Previewing: clip.mp4\n\n    Start: 00:00:00  |  Duration: 1s"
                                "\n\n\n✅  Preview ended.\n\n"));
        QVERIFY(h.tab->previewButton()->isEnabled());
        QVERIFY(!h.tab->stopPreviewButton()->isEnabled());
        // A preview that runs out by itself reports two messages; stopPreview shows the extra one
        // that comes from the button.
        QCOMPARE(h.statuses, QStringList({"Previewing audio…", "Preview finished."}));
        QVERIFY(!h.tab->isRunning());
    }

    void previewArguments()
    {
        ToolPath tools;
        tools.add(QStringLiteral("ffplay"), QStringLiteral(FAKE_TOOL));
        QTemporaryDir dir;
        // Names the file into which the fake writes the arguments it was started with.
        ScopedEnv env{{"FAKE_TOOL_ARGS", QFile::encodeName(dir.filePath(QStringLiteral("args")))}};
        Harness h;
        writeFile(h.path(QStringLiteral("song.mp3")));
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->previewButton());
        QTRY_VERIFY(h.log().contains(QStringLiteral("✅  Preview ended.")));
        // The fake ends each argument with a line break, so the split leaves an empty last item,
        // which is why the expected list ends in "".
        QCOMPARE(QString::fromUtf8(readFile(dir.filePath(QStringLiteral("args")))).split(u'\n'),
                 QStringList({"-nodisp",
                              "-autoexit",
                              "-ss",
                              "00:00:00",
                              "-t",
                              "30",
                              "-af",
                              "volume=1.00",
                              h.path(QStringLiteral("song.mp3")),
                              ""}));
    }

    // ffplay that can open no sound device says so and exits with 0 all the same; a stand-in
    // prints what it prints.
    void previewSaysWhetherItCouldBeHeard_data()
    {
        // The exit code alone can't decide: two of the failing rows exit with 0, like those that
        // played. Only the printed text tells them apart.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QString>("failure");
        // The backslash is doubled so that the variable holds the two characters \r, for the fake
        // to turn into a carriage return. The number before "M-A:" is the playing position, a sign
        // that sound is running.
        const QByteArray status
            = "   0.05 M-A:  0.000 fd=   0 aq=    1KB vq=    0KB sq=    0B f=0/0   \\r";
        const QString alsa = QStringLiteral(
            "SDL_OpenAudio (2 channels, 44100 Hz): ALSA: Couldn't open audio device: No such file "
            "or directory");
        // The position stays "nan" here, so this status line must not count as playing. Of the
        // several complaints, the one naming the device is quoted.
        QTest::newRow("no sound card")
            << QByteArray("SDL_OpenAudio (2 channels, 44100 Hz): ALSA: Couldn't open audio device: "
                          "No such file or directory\\nNo more combinations to try, audio open "
                          "failed\\nFailed to open file 'song.mp3' or configure filtergraph\\n"
                          "    nan    :  0.000 fd=   0 aq=    0KB vq=    0KB sq=    0B f=0/0   \\r")
            << QByteArray("0") << alsa;
        // The text is cut in the middle of "open" and has no line break at its end. The tab must
        // join the two pieces and still use a last line that was never finished.
        QTest::newRow("line cut between reads, none after it")
            << QByteArray("SDL_OpenAudio (2 channels, 44100 Hz): ALSA: Couldn't op\\pen audio "
                          "device: No such file or directory")
            << QByteArray("0") << alsa;
        // This one does exit with 1. Only its first line is quoted; the hint in brackets after it
        // is dropped.
        QTest::newRow("no sound system")
            << QByteArray("Could not initialize SDL - Could not setup connection to "
                          "PulseAudio\\n(Did you set the DISPLAY variable?)\\n")
            << QByteArray("1")
            << "Could not initialize SDL - Could not setup connection to PulseAudio";
        // ffplay tries other settings when one is refused. The position lines after the complaint
        // show that a later try worked, so the complaint must be forgotten.
        QTest::newRow("a later try opened one")
            << "SDL_OpenAudio (6 channels, 48000 Hz): Couldn't open audio device\\n" + status
                   + status
            << QByteArray("0") << "";
        QTest::newRow("played") << status + status << QByteArray("0") << "";
    }
    void previewSaysWhetherItCouldBeHeard()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exitCode);
        QFETCH(QString, failure);
        ToolPath tools;
        tools.add(QStringLiteral("ffplay"), QStringLiteral(FAKE_TOOL));
        ScopedEnv env{{"FAKE_TOOL_ERR", output}, {"FAKE_TOOL_EXIT", exitCode}};
        Harness h;
        BoxRecorder boxes;
        writeFile(h.path(QStringLiteral("song.mp3")));
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->previewButton());
        // The preview button comes back for good and bad endings alike, so it serves as the signal
        // for both.
        QTRY_VERIFY(h.tab->previewButton()->isEnabled());
        QVERIFY(!h.tab->stopPreviewButton()->isEnabled());
        // A missing sound device is reported in the log and the status line only, never in a box.
        QVERIFY(boxes.boxes.isEmpty());
        const QString opening = QStringLiteral(
            "🔊  Previewing: song.mp3\n\n    Start: 00:00:00  |  Duration: 30s\n\n\n");
        if (failure.isEmpty()) {
            QCOMPARE(h.log(), opening + QStringLiteral("✅  Preview ended.\n\n"));
            QCOMPARE(h.statuses, QStringList({"Previewing audio…", "Preview finished."}));
        } else {
            QCOMPARE(h.log(),
                     opening
                         + QStringLiteral(
                               "❌  Preview failed: no sound device could be opened (%1)\n\n")
                               .arg(failure));
            // The status line leaves out the reason, which stands in the log.
            QCOMPARE(h.statuses,
                     QStringList({"Previewing audio…",
                                  "❌  Preview failed: no sound device could be opened."}));
        }
    }

    void stopPreview()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        // The default section is 30 s and the clip lasts 10, so ffplay is still playing when Stop
        // is clicked.
        click(h.tab->previewButton());
        QTRY_COMPARE(childPids().size(), 1);
        click(h.tab->stopPreviewButton());
        // The buttons change within the click; the closing log line waits for ffplay itself to
        // end.
        QVERIFY(h.tab->previewButton()->isEnabled());
        QVERIFY(!h.tab->stopPreviewButton()->isEnabled());
        QTRY_VERIFY(h.log().endsWith(QStringLiteral("✅  Preview ended.\n\n")));
        // Stopping gives two messages: one from the click, then the usual one when the process
        // ends.
        QCOMPARE(h.statuses,
                 QStringList({"Previewing audio…", "Preview stopped.", "Preview finished."}));
        QTRY_VERIFY(childPids().isEmpty());
    }

    void closingTheTabSilencesThePreview()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        click(h.tab->previewButton());
        QTRY_COMPARE(childPids().size(), 1);
        // Destroys the tab while ffplay is still playing.
        h.tab.reset();
        // Checked without waiting, so the destructor must have ended ffplay before it returned; no
        // event loop is left to do it later.
        QVERIFY(childPids().isEmpty());
    }

    void ffplayMissing()
    {
        // The stored ffmpeg lies in a folder that doesn't exist, so looking for ffplay beside it
        // finds nothing.
        Harness h(QStringLiteral("/nonexistent/tools/ffmpeg"));
        // Nor on the search path.
        QTemporaryDir emptyPath;
        ScopedEnv env{{"PATH", QFile::encodeName(emptyPath.path())}};
        BoxRecorder boxes;
        writeFile(h.path(QStringLiteral("song.mp3")));
        h.tab->sourcePicker()->set(h.path(QStringLiteral("song.mp3")));
        click(h.tab->previewButton());
        // The closing line appears even though nothing was played, so the form goes through the
        // same ending as after a real preview.
        QTRY_VERIFY(h.log().endsWith(QStringLiteral("✅  Preview ended.\n\n")));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Error);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("ffplay not found"));
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("ffplay is required for preview.\nInstall ffmpeg (which includes "
                                "ffplay) or set the path in Settings."));
        // The form must be usable again, so that the user can set a path and try once more.
        QVERIFY(h.tab->previewButton()->isEnabled());
        QCOMPARE(h.statuses.last(), QStringLiteral("Preview finished."));
    }

    void previewAndConversionSideBySide()
    {
        Harness h;
        const QString source = h.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath(QStringLiteral("clip.mp4")), source));
        h.tab->sourcePicker()->set(source);
        click(h.tab->previewButton());
        QTRY_COMPARE(h.tab->previews().size(), 1);
        // Kept only to compare addresses: it tells whether the process in the list is still the
        // same one. It is never dereferenced, since the object may be gone by then.
        QProcess *first = h.tab->previews().first();

        // A conversion during the preview leaves the preview playing and stoppable.
        h.tab->durationSlider()->setValue(2);
        click(h.tab->createButton());
        // While a conversion runs no new preview can be started, but the one already playing can
        // still be stopped.
        QVERIFY(!h.tab->previewButton()->isEnabled());
        QVERIFY(h.tab->stopPreviewButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(h.idle(), 60000);
        QVERIFY(QFileInfo::exists(h.path(QStringLiteral("my_ringtone.m4r"))));
        // The same process in the list means that the conversion neither stopped nor restarted the
        // preview.
        QCOMPARE(h.tab->previews(), QList<QProcess *>{first});
        QVERIFY(h.tab->previewButton()->isEnabled());

        // Preview again: the one still playing stops first, so one plays at a time.
        click(h.tab->previewButton());
        // Both conditions are needed: during the change the list may still hold the old process,
        // alone or beside the new one.
        QTRY_VERIFY(h.tab->previews().size() == 1 && h.tab->previews().first() != first);
        // The list may be right before the old process is really gone, so the running children are
        // counted too.
        QTRY_COMPARE(childPids().size(), 1);
        click(h.tab->stopPreviewButton());
        QTRY_VERIFY(childPids().isEmpty());
        QTRY_VERIFY(h.log().endsWith(QStringLiteral("✅  Preview ended.\n\n")));
    }

private:
    // Holds the shared clip and serves as HOME during the run; QTemporaryDir deletes it with the
    // test object. Tests copy the clip into their own folder, so the results written beside the
    // source don't pile up here.
    QTemporaryDir m_clips;
    // HOME as it was before initTestCase changed it.
    QByteArray m_oldHome;
};

// Makes a QApplication, which the widgets need, and runs the slots. The .moc file is included
// below because the class with Q_OBJECT is defined in a .cpp file; without it the link would fail.
QTEST_MAIN(TestRingtoneTab)
#include "tst_ringtone_tab.moc"
