// The DaVinci tab's preset for the free Resolve on Linux, end to end on phone-like clips and
// checked with ffprobe; the room check before Start; and the "Will it import?" report.

#include "core/media/resolve_import.h"
#include "tab_support.h"
#include "tabs/davinci_tab.h"

#include <QComboBox>
#include <QRegularExpression>

// How many frames ffmpeg's vfrdet filter finds off the stream's rhythm; -1 when it can't tell.
static double variableFrames(const QString &path)
{
    // ffmpeg writes its log, where vfrdet's result stands, to standard error, so the channels are
    // merged before the start for readAll() to see it.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The picture is decoded into the null muxer and the sound is left out, so this run writes no
    // file and costs only the decoding.
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-i"),
                   path,
                   QStringLiteral("-vf"),
                   QStringLiteral("vfrdet"),
                   QStringLiteral("-an"),
                   QStringLiteral("-f"),
                   QStringLiteral("null"),
                   QStringLiteral("-")});
    // A run that fails to start, or isn't done within 60 seconds, leaves no result line to match
    // and so ends as -1, which a comparison with 0 rejects.
    process.waitForFinished(60000);
    // The line reads like "VFR:0.250000 (15/45)", and the pattern takes its first number: 15
    // uneven steps against 45 even ones give 15 / 60 = 0.25. A steady stream gives 0.
    const QRegularExpressionMatch found = QRegularExpression(QStringLiteral("VFR:([0-9.]+)"))
                                              .match(QString::fromUtf8(process.readAll()));
    return found.hasMatch() ? found.captured(1).toDouble() : -1;
}

// Qt Test runs the private slots in the order they are declared, and calls a slot once for each
// row of the _data slot of the same name. The clips are made once and shared, so a test that
// converts something first copies its clip into the harness's own folder, and no test depends on
// what another left behind.
class TestDavinciTab : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. A QVERIFY that fails here stops the whole class, so no test has
    // to ask whether its clip exists.
    void initTestCase()
    {
        // A portrait phone clip: a -90 rotation flag, 30 fps falling to 15, AAC sound.
        PhoneClip phone;
        phone.size = QStringLiteral("640x360");
        phone.seconds = 2;
        phone.variableRate = true;
        // With the quarter turn, the stored 640x360 is shown as 360x640, the size the end-to-end
        // test expects once the turn is in the pixels.
        phone.rotate = 270;
        QVERIFY(makePhoneClip(clip(QStringLiteral("IMG_0042.MOV")), phone));

        // Both sides are odd, to show that the preset keeps 641x361 as it is and does not round to
        // even numbers.
        PhoneClip odd;
        odd.size = QStringLiteral("641x361");
        odd.fps = 25;
        QVERIFY(makePhoneClip(clip(QStringLiteral("odd.mp4")), odd));

        // Narrower than 256 and lower than 120, so borders are needed both ways. With the sound
        // cleared it is also the case where the output must have no audio stream.
        PhoneClip tiny;
        tiny.size = QStringLiteral("161x91");
        tiny.audio.clear();
        QVERIFY(makePhoneClip(clip(QStringLiteral("tiny.mkv")), tiny));

        // Already in the form the Linux preset writes, DNxHR HQ with PCM sound, so the import
        // report has nothing to object to.
        PhoneClip ready;
        ready.video = {QStringLiteral("-c:v"),
                       QStringLiteral("dnxhd"),
                       QStringLiteral("-profile:v"),
                       QStringLiteral("dnxhr_hq"),
                       QStringLiteral("-pix_fmt"),
                       QStringLiteral("yuv422p")};
        ready.audio = QStringLiteral("pcm_s16le");
        QVERIFY(makePhoneClip(clip(QStringLiteral("ready.mov")), ready));
        // The name has a video's suffix, so a folder's listing takes it, but reading it fails.
        // That is how the tests reach the "can't be read" line.
        writeFile(clip(QStringLiteral("notes.mp4")), "not a video");

        // The next two clips each have one half that Resolve reads and one it doesn't, so the
        // report has to judge picture and sound apart.
        PhoneClip h264Pcm;
        h264Pcm.audio = QStringLiteral("pcm_s16le");
        QVERIFY(makePhoneClip(clip(QStringLiteral("h264_pcm.mov")), h264Pcm));
        // Copied from the ready clip so that the sound is the only difference, and the only thing
        // the report may name.
        PhoneClip dnxhrAac = ready;
        dnxhrAac.audio = QStringLiteral("aac");
        QVERIFY(makePhoneClip(clip(QStringLiteral("dnxhr_aac.mov")), dnxhrAac));
    }

    void linuxPresetIsLast()
    {
        TabHarness<DavinciTab> t;
        // The other tests pick this preset by the number 3, so a preset added or moved has to be
        // followed through in them too.
        QCOMPARE(t.tab->presetBox()->count(), 4);
        QCOMPARE(t.tab->presetBox()->itemText(3), QStringLiteral("🐧  DaVinci on Linux (free)"));
        t.tab->presetBox()->setCurrentIndex(3);
        QVERIFY(t.tab->descriptionLabel()->text().contains(QStringLiteral("1.7 GB a minute")));
    }

    // The program runs on Linux: the tab starts at the preset the free Resolve there reads,
    // until the user picks another, which it then starts at.
    void startsAtTheLinuxPresetUntilAnotherIsChosen_data()
    {
        // The stored preferences as JSON text. The preset is kept by key and not by row, so a key
        // that matches none must fall back to row 3 instead of giving an index out of range.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("startRow");
        QTest::newRow("nothing stored") << QByteArray("{}") << 3;
        QTest::newRow("a preset chosen before")
            << QByteArray(R"({"davinci_preset": "general"})") << 1;
        QTest::newRow("a key no preset has") << QByteArray(R"({"davinci_preset": "vhs"})") << 3;
    }
    void startsAtTheLinuxPresetUntilAnotherIsChosen()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, startRow);
        TabHarness<DavinciTab> t(Json::parse(stored.toStdString()));
        QCOMPARE(t.tab->presetBox()->currentIndex(), startRow);
        // The description has to fit the row from the start, before the user has changed anything.
        QCOMPARE(t.tab->descriptionLabel()->text(),
                 DavinciTab::PRESETS.at(startRow).description);

        // A key press makes the combo box emit activated(), which setCurrentIndex() does not, so
        // this is a choice as the user makes it. Home leads to row 0 from either starting row, 1
        // or 3.
        QTest::keyClick(t.tab->presetBox(), Qt::Key_Home);
        QCOMPARE(t.tab->presetBox()->currentText(), QStringLiteral("📱  iPhone MOV Fix"));
        QCOMPARE(t.saved()["davinci_preset"], Json("iphone_mov_fix"));
        // A second tab on the same preferences stands in for the next start of the program: it
        // must open at row 0, although with nothing stored it would open at 3.
        DavinciTab next(nullptr, t.prefs, COLOURS, [](const QString &) {});
        QCOMPARE(next.presetBox()->currentIndex(), 0);
        // The H.264 presets say who they are for.
        QVERIFY(next.descriptionLabel()->text().contains(QStringLiteral("Resolve Studio")));
    }

    void linuxPresetEndToEnd_data()
    {
        QTest::addColumn<QString>("source");
        // The size expected of the output, not that of the source: the portrait clip goes in as
        // 640x360 and must come out as 360x640.
        QTest::addColumn<QSize>("size");
        // Kept as the fraction ffprobe prints, so the comparison is exact and needs no rounding.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("sound");
        // The source falls from 30 to 15 fps, yet 30/1 is expected throughout: the slow part has
        // to be filled up with repeated frames, not the fast part thinned out.
        QTest::newRow("portrait, variable rate, AAC")
            << "IMG_0042.MOV" << QSize(360, 640) << "30/1" << true;
        QTest::newRow("odd size") << "odd.mp4" << QSize(641, 361) << "25/1" << true;
        // Below DNxHR's smallest picture: black borders, not a failure.
        QTest::newRow("smaller than DNxHR takes")
            << "tiny.mkv" << QSize(256, 120) << "30/1" << false;
    }
    void linuxPresetEndToEnd()
    {
        QFETCH(QString, source);
        QFETCH(QSize, size);
        QFETCH(QString, rate);
        QFETCH(bool, sound);
        TabHarness<DavinciTab> t;
        // The output is written beside its source, so the source must be a copy in the harness's
        // folder to keep the shared clips as they were.
        QVERIFY(QFile::copy(clip(source), t.path(source)));
        t.tab->presetBox()->setCurrentIndex(3);
        // completeBaseName() drops only the last suffix and keeps the case, so IMG_0042.MOV
        // becomes IMG_0042_davinci.mov.
        const QString output = QFileInfo(source).completeBaseName()
                               + QStringLiteral("_davinci.mov");
        runSingle(*t.tab, t.path(source));
        // Only the two ends of the log are compared, which leaves the lines between them free to
        // vary from run to run.
        QVERIFY2(t.log().startsWith(QStringLiteral("\n▶  %1  →  %2\n").arg(source, output)),
                 qPrintable(t.log()));
        QVERIFY2(t.log().endsWith(doneLines(QStringLiteral("\n✅  %1\n").arg(source),
                                            t.path(source),
                                            t.path(output))
                                  + u'\n'),
                 qPrintable(t.log()));
        // The check is barred while a conversion runs, so being enabled here shows that the tab
        // has gone back to idle.
        QVERIFY(t.tab->importCheckButton()->isEnabled());

        const QJsonObject report = probe(t.path(output));
        const QJsonObject format = report.value(QStringLiteral("format")).toObject();
        // A brand is a code of four characters, so the two trailing spaces belong to it. It tells
        // a real QuickTime file from an MP4 that is merely named .mov.
        QCOMPARE(format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("major_brand")),
                 QStringLiteral("qt  "));
        const QJsonObject video = stream(report, QStringLiteral("video"));
        // ffprobe gives DNxHD and DNxHR the same codec name; the profile below is what tells them
        // apart.
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("dnxhd"));
        QCOMPARE(video.value(QStringLiteral("profile")).toString(), QStringLiteral("DNXHR HQ"));
        QCOMPARE(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv422p"));
        QCOMPARE(QSize(video.value(QStringLiteral("width")).toInt(),
                       video.value(QStringLiteral("height")).toInt()),
                 size);
        // ffprobe lists a rotation flag under side_data_list. If one stayed after the pixels were
        // turned, a player would turn the picture a second time, and the size check above would
        // not notice.
        QVERIFY2(!video.contains(QStringLiteral("side_data_list")),
                 QJsonDocument(video).toJson().constData());
        // One is the stream's base rate and the other its frames divided by its length, so they
        // agree when the rate is steady. The next check looks at the frames' own times.
        QCOMPARE(video.value(QStringLiteral("r_frame_rate")).toString(), rate);
        QCOMPARE(video.value(QStringLiteral("avg_frame_rate")).toString(), rate);
        // The -1 of a failed ffmpeg run fails here as well, so a missing result can't pass for a
        // steady rate.
        QCOMPARE(variableFrames(t.path(output)), 0.0);
        const QJsonObject audio = stream(report, QStringLiteral("audio"));
        if (sound) {
            QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(),
                     QStringLiteral("pcm_s16le"));
            QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        } else {
            // A silent source must stay without an audio stream, with no empty track added.
            QVERIFY(audio.isEmpty());
        }

        // The room check's estimate is never short, and not far over.
        const MediaInfo info = probeMedia(t.path(source), QStringLiteral("ffprobe"));
        // Worked out from the source alone, as the room check has to do before any output exists.
        const qint64 estimate = dnxhrHqBytes(info, nominalFrameRate(*info.video));
        const qint64 written = QFileInfo(t.path(output)).size();
        // An estimate too low would let a batch start that fills the drive, so it may err only
        // upwards. For 10,000,000 bytes written it must stay under 10,365,536. The fixed 65536
        // matters for short clips, where 3% is only a few bytes.
        QVERIFY2(estimate >= written && estimate < written * 1.03 + 65536,
                 qPrintable(QStringLiteral("%1 estimated, %2 written").arg(estimate).arg(written)));
        // And what it made, free Resolve on Linux takes.
        QCOMPARE(resolveLinuxImport(probeMedia(t.path(output), QStringLiteral("ffprobe"))).verdict,
                 ImportVerdict::Imports);
    }

    // Where the outputs' size can be told, a batch that won't fit does not start; the H.264
    // presets, whose size can't be told cheaply, start as they always did.
    void roomBeforeStart_data()
    {
        // The rows without a batch get 1000 free bytes, so whether they are refused depends only
        // on whether the preset's output size is estimated at all.
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("refused");
        QTest::newRow("iPhone MOV fix") << 0 << false << false;
        QTest::newRow("general") << 1 << false << false;
        QTest::newRow("WAV") << 2 << false << true;
        QTest::newRow("Linux") << 3 << false << true;
        QTest::newRow("Linux, a folder that fits file by file") << 3 << true << true;
    }
    void roomBeforeStart()
    {
        QFETCH(int, preset);
        QFETCH(bool, batch);
        QFETCH(bool, refused);
        TabHarness<DavinciTab> t;
        // Set up before Start, so that a warning is recorded and can be looked at below.
        BoxRecorder boxes;
        const QString source = t.path(QStringLiteral("odd.mp4"));
        QVERIFY(QFile::copy(clip(QStringLiteral("odd.mp4")), source));
        const MediaInfo info = probeMedia(source, QStringLiteral("ffprobe"));
        const qint64 one = dnxhrHqBytes(info, nominalFrameRate(*info.video));
        // Far less than any of these outputs needs, so a preset that is checked must be refused.
        qint64 free = 1000;
        if (batch) {
            // Each output alone would fit; the two together don't.
            QVERIFY(
                QFile::copy(clip(QStringLiteral("odd.mp4")), t.path(QStringLiteral("odd2.mp4"))));
            // If one output took 1,000,000 bytes, 1,500,000 would be free: enough for either file,
            // but not for the 2,000,000 of both. A check made file by file would wrongly let this
            // start.
            free = one + one / 2;
        }
        QStringList asked;
        // Answers the room check in place of the real drive and notes each folder asked about. It
        // copies the value of free, so that must be final by now, and it refers to asked, which is
        // declared first so that it outlives it.
        ScopedFreeBytes tight([&asked, free](const QString &folder) -> std::optional<qint64> {
            asked << folder;
            return free;
        });
        t.tab->presetBox()->setCurrentIndex(preset);
        if (batch) {
            t.tab->modeButton(SourceMode::Batch)->setChecked(true);
            t.tab->folderPicker()->set(t.dir.path());
            click(t.tab->startButton());
            // Start reads the sources before it decides, so the refusal comes only after the event
            // loop has run, not within the click.
            QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
        } else {
            runSingle(*t.tab, source);
        }
        // With 1000 bytes free these presets still start, and the empty list shows that the drive
        // was never asked, not that it was asked and the answer ignored.
        if (!refused) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY(asked.isEmpty());
            QVERIFY(t.log().startsWith(QStringLiteral("\n▶  odd.mp4  →  odd_")));
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Warning);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Not enough space"));
        const QString text = boxes.boxes.first().text;
        QVERIFY2(text.contains(QStringLiteral("but only %1 is free on the drive that holds %2.")
                                   .arg(sizeText(free), t.dir.path())),
                 qPrintable(text));
        // Both files in the batch are copies of one clip, so the total is exactly twice one
        // estimate. The WAV preset keeps no picture and is measured by its PCM sound at 48000 Hz.
        // The comma after %1 pins down where the size ends.
        QVERIFY2(text.contains(QStringLiteral("about %1,")
                                   .arg(sizeText(batch         ? 2 * one
                                                 : preset == 2 ? pcmWavBytes(info, 48000)
                                                               : one))),
                 qPrintable(text));
        // A refusal must leave no trace: no log line, no output under either preset's suffix, and
        // no temporary file.
        QVERIFY(t.log().isEmpty());
        QCOMPARE(QDir(t.dir.path())
                     .entryList({QStringLiteral("*_davinci.*"), QStringLiteral("*_audio.*")}),
                 QStringList());
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
        QCOMPARE(t.statuses.last(), QStringLiteral("Not enough space."));
    }

    // With "Skip files already done", a source whose output is there is neither read nor
    // counted in the room the batch needs.
    void doneOutputsNeedNoRoom()
    {
        TabHarness<DavinciTab> t;
        BoxRecorder boxes;
        const QString in = t.path(QStringLiteral("in"));
        const QString out = t.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
        for (const QString &name : {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")})
            QVERIFY(QFile::copy(clip(QStringLiteral("odd.mp4")), in + u'/' + name));
        // This text is no video, so if the file were converted again, or read as a clip, its
        // content or the log would give it away.
        writeFile(out + QStringLiteral("/a_davinci.mov"), "done before");
        const MediaInfo info = probeMedia(in + QStringLiteral("/b.mp4"), QStringLiteral("ffprobe"));
        const qint64 one = dnxhrHqBytes(info, nominalFrameRate(*info.video));
        // Room for one and a half outputs: counting a.mp4 as well would need two and be refused,
        // while b.mp4 alone fits. No warning therefore proves that the finished file was left out
        // of the sum.
        ScopedFreeBytes tight(
            [one](const QString &) -> std::optional<qint64> { return one + one / 2; });
        t.tab->presetBox()->setCurrentIndex(3);
        QVERIFY(recordAsMade(*t.tab, out + QStringLiteral("/a_davinci.mov")));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        t.tab->outputPicker()->set(out);
        t.tab->skipDoneCheck()->setChecked(true);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
        QVERIFY(boxes.boxes.isEmpty());
        // The skip is logged first and the run goes straight on to b.mp4, so a skipped file
        // neither ends the batch nor gets a start line of its own.
        QVERIFY2(t.log().startsWith(
                     QStringLiteral("⏭  Skipped a.mp4 — already done as a_davinci.mov\n\n▶  "
                                    "b.mp4  →  b_davinci.mov\n")),
                 qPrintable(t.log()));
        QVERIFY2(t.log().endsWith(doneLines(QStringLiteral("\n✅  b.mp4\n"),
                                            in + QStringLiteral("/b.mp4"),
                                            out + QStringLiteral("/b_davinci.mov"))
                                  + u'\n'),
                 qPrintable(t.log()));
        // Byte for byte as before, so the finished output was not written again.
        QCOMPARE(readFile(out + QStringLiteral("/a_davinci.mov")), QByteArray("done before"));
        QCOMPARE(stream(probe(out + QStringLiteral("/b_davinci.mov")), QStringLiteral("video"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 QStringLiteral("dnxhd"));
    }

    // Cancel while Start reads the sources: the tab is free at once and nothing is made.
    void cancelWhileReading()
    {
        TabHarness<DavinciTab> t;
        // So many files keep the reading going long enough for the test to catch it and cancel in
        // the middle.
        for (int i = 0; i < 40; ++i)
            QVERIFY(QFile::copy(clip(QStringLiteral("odd.mp4")),
                                t.path(QStringLiteral("c%1.mp4").arg(i))));
        t.tab->presetBox()->setCurrentIndex(3);
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(t.dir.path());
        click(t.tab->startButton());
        // Cancelling before the reading is seen to be under way would test an ordinary idle tab
        // instead.
        QTRY_VERIFY(t.tab->isReadingSources());
        click(t.tab->cancelButton());
        // Checked without waiting: the cancel click itself has to free the tab, even if a probe is
        // still on its way.
        QVERIFY(isIdle(*t.tab));
        QCOMPARE(t.statuses.last(), QStringLiteral("Cancelled."));
        // Gives late answers from the reading time to arrive. If one still started the batch, the
        // log, an output or a temporary file would show it below.
        QTest::qWait(500);
        QVERIFY(t.log().isEmpty());
        QCOMPARE(QDir(t.dir.path()).entryList({QStringLiteral("*_davinci.mov")}), QStringList());
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
    }

    void importCheckOfOneFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lines");
        // Shared by the rows whose clip the preset can repair. It comes once per file, after the
        // reasons, however many there are.
        const QString fix = QStringLiteral(
            "      → The preset “🐧  DaVinci on Linux (free)” fixes this.");
        // Each fault has its own line, and as both picture and sound are lost, a closing line says
        // that nothing comes in. The rows after this lose one half only and have that put in the
        // fault's own line.
        QTest::newRow("phone clip")
            << "IMG_0042.MOV"
            << QStringList{
                   QStringLiteral("⛔  IMG_0042.MOV — won't import as it is:"),
                   QStringLiteral("      • H.264 video: the free edition can't decode it on "
                                  "Linux."),
                   QStringLiteral(
                       "      • Variable frame rate (about 23 fps on average, made for 30): "
                       "in Resolve the sound drifts away from the picture."),
                   QStringLiteral(
                       "      • Rotation flag (a quarter turn): Resolve leaves the picture "
                       "on its side."),
                   QStringLiteral("      • AAC sound: no Linux edition of Resolve decodes it."),
                   QStringLiteral("      • So nothing of the clip comes in, picture or sound."),
                   fix,
                   QStringLiteral("\n📋  Ready to import: 0 of 1. The preset “🐧  DaVinci on "
                                  "Linux (free)” makes 1 more ready.")};
        // Only one half lost: the report says which half comes in.
        QTest::newRow("H.264 with PCM sound")
            << "h264_pcm.mov"
            << QStringList{
                   QStringLiteral("⛔  h264_pcm.mov — won't import as it is:"),
                   QStringLiteral("      • H.264 video: the free edition can't decode it on Linux, "
                                  "so only the sound comes in."),
                   fix,
                   QStringLiteral("\n📋  Ready to import: 0 of 1. The preset “🐧  DaVinci on "
                                  "Linux (free)” makes 1 more ready.")};
        // The mirror of the row above: the picture comes in and the sound is lost.
        QTest::newRow("DNxHR with AAC sound")
            << "dnxhr_aac.mov"
            << QStringList{
                   QStringLiteral("⛔  dnxhr_aac.mov — won't import as it is:"),
                   QStringLiteral("      • AAC sound: no Linux edition of Resolve decodes it, so "
                                  "the clip comes in silent."),
                   fix,
                   QStringLiteral("\n📋  Ready to import: 0 of 1. The preset “🐧  DaVinci on "
                                  "Linux (free)” makes 1 more ready.")};
        // Nothing needs converting, so the summary stops at the count and doesn't mention the
        // preset.
        QTest::newRow("ready") << "ready.mov"
                               << QStringList{QStringLiteral("✅  ready.mov — imports as it is."),
                                              QStringLiteral("\n📋  Ready to import: 1 of 1.")};
        // A file that can't be read still counts in the total, giving 0 of 1, but is not promised
        // as one the preset makes ready.
        QTest::newRow("not a video")
            << "notes.mp4"
            << QStringList{QStringLiteral("❌  notes.mp4 — can't be read (not a media file that "
                                          "can be read)."),
                           QStringLiteral("\n📋  Ready to import: 0 of 1. 1 can't be read.")};
    }
    // The check only reads, so it can be given the shared clip itself without a copy.
    void importCheckOfOneFile()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, lines);
        TabHarness<DavinciTab> t;
        t.tab->filePicker()->set(clip(source));
        click(t.tab->importCheckButton());
        // The button goes off within the click and comes back when the report is complete, which
        // is what the wait below relies on. The check doesn't count as a run, so isRunning() stays
        // false.
        QVERIFY(!t.tab->importCheckButton()->isEnabled());
        QVERIFY(!t.tab->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(t.tab->importCheckButton()->isEnabled(), 30000);
        // Compared as lists of lines, so that a failure points to the first line that differs and
        // not to one long text.
        QCOMPARE(t.log().split(u'\n'),
                 (QStringLiteral("\n🔍  Will it import into the free DaVinci Resolve on Linux?\n")
                  + lines.join(u'\n') + u'\n')
                     .split(u'\n'));
    }

    // A folder's videos are reported in the folder's order; a batch started meanwhile stops the
    // check, and its log holds none of the report.
    void importCheckOfAFolder()
    {
        TabHarness<DavinciTab> t;
        // Copied in an order that is not alphabetical, so the sorted report below can't come from
        // the order in which the files were made.
        for (const char *name : {"ready.mov", "odd.mp4", "notes.mp4"})
            QVERIFY(QFile::copy(clip(QString::fromLatin1(name)), t.path(QString::fromLatin1(name))));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(t.dir.path());
        click(t.tab->importCheckButton());
        QTRY_VERIFY_WITH_TIMEOUT(t.tab->importCheckButton()->isEnabled(), 30000);
        // Keeps the one line per file that opens with a verdict sign. The reasons are indented and
        // the summary has another sign, so both drop out.
        const QStringList verdicts = t.log().split(u'\n').filter(
            QRegularExpression(QStringLiteral("^(✅|⛔|❌|⚠)")));
        QCOMPARE(verdicts,
                 QStringList(
                     {QStringLiteral(
                          "❌  notes.mp4 — can't be read (not a media file that can be read)."),
                      QStringLiteral("⛔  odd.mp4 — won't import as it is:"),
                      QStringLiteral("✅  ready.mov — imports as it is.")}));
        // The three files fall into three groups: ready.mov imports, odd.mp4 can be made ready,
        // and notes.mp4 can't be read.
        QVERIFY(t.log().endsWith(QStringLiteral(
            "📋  Ready to import: 1 of 3. The preset “🐧  DaVinci on Linux (free)” makes 1 more "
            "ready. 1 can't be read.\n")));

        // With subfolders included, the check looks at what Start would take, each file named
        // by its path below the folder.
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("day 2"))));
        QVERIFY(QFile::copy(clip(QStringLiteral("ready.mov")),
                            t.path(QStringLiteral("day 2/ready.mov"))));
        t.tab->subfoldersCheck()->setChecked(true);
        click(t.tab->importCheckButton());
        QTRY_VERIFY_WITH_TIMEOUT(t.tab->importCheckButton()->isEnabled(), 30000);
        QVERIFY2(t.log().contains(QStringLiteral("\n✅  day 2/ready.mov — imports as it is.\n")),
                 qPrintable(t.log()));
        // The copy in the subfolder raises both numbers, from 1 of 3 to 2 of 4, and leaves the
        // other two counts alone.
        QVERIFY(t.log().endsWith(QStringLiteral("📋  Ready to import: 2 of 4. The preset “🐧  "
                                                "DaVinci on Linux (free)” makes 1 more ready. 1 "
                                                "can't be read.\n")));

        // Enough extra files that the check is still busy when Start is clicked a few lines on,
        // with no wait in between.
        for (int i = 0; i < 30; ++i)
            QVERIFY(QFile::copy(clip(QStringLiteral("odd.mp4")),
                                t.path(QStringLiteral("more%1.mp4").arg(i))));
        click(t.tab->importCheckButton());
        t.tab->modeButton(SourceMode::Single)->setChecked(true);
        t.tab->filePicker()->set(t.path(QStringLiteral("ready.mov")));
        t.tab->presetBox()->setCurrentIndex(2);
        click(t.tab->startButton());
        // Start has to stop the check at once. The button is nevertheless off in the next line,
        // because now the conversion bars it.
        QVERIFY(!t.tab->isCheckingImport());
        QVERIFY(!t.tab->importCheckButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
        // The two earlier reports were in the log as well, so finding neither sign shows that
        // Start cleared it and that nothing from the stopped check came in afterwards.
        QVERIFY2(!t.log().contains(QStringLiteral("🔍")) && !t.log().contains(QStringLiteral("📋")),
                 qPrintable(t.log()));
        QVERIFY2(t.log().endsWith(doneLines(QStringLiteral("\n✅  ready.mov\n"),
                                            t.path(QStringLiteral("ready.mov")),
                                            t.path(QStringLiteral("ready_audio.wav")))
                                  + u'\n'),
                 qPrintable(t.log()));
    }

private:
    // The path of a shared clip by its file name. It does not check that the file is there.
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    // Must stay above m_home: members are set up in the order they are declared, and m_home needs
    // this folder's path. The folder is deleted with the test object.
    QTemporaryDir m_clips;
    // Points HOME at the temporary folder while the tests run, so that what is looked up or saved
    // under the home folder stays away from the user's own.
    ScopedEnv m_home{{"HOME", QFile::encodeName(m_clips.path())}};
};

// Supplies main() with a QApplication, which the widgets need. As the class with Q_OBJECT stands
// in a .cpp file, its generated .moc has to be included after it.
QTEST_MAIN(TestDavinciTab)
#include "tst_davinci_tab.moc"
