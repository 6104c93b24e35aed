// Compress, Audio and DaVinci end to end with the real ffmpeg on clips made here, checked with
// ffprobe; and their forms' defaults and argument lists.

#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/davinci_tab.h"

#include <QComboBox>
#include <QSlider>
#include <QtEndian>

#include <memory>

// The top-level boxes of an MP4 or QuickTime file, in file order.
static QStringList topLevelBoxes(const QString &path)
{
    // A file that can't be opened gives an empty list, so a caller has to check that the boxes it
    // needs are there.
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    while (!file.atEnd()) {
        // Sixteen bytes cover the longest header read here: a 4-byte size, a 4-byte type and, for
        // large boxes, an 8-byte size. A last box shorter than that still gives the 8 bytes
        // needed.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        // Sizes are big-endian. A 32-bit size of 1 means that the real size follows the type as 64
        // bits, at offset 8.
        quint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1 && header.size() == 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        boxes << QString::fromLatin1(header.mid(4, 4));
        // The read has moved past the box's start, so the header's length is taken off before the
        // size is added. For a box of 32 bytes at offset 0, the position is 16 and the next box is
        // at 16 - 16 + 32 = 32. A size below 8 ends the walk, as it gives no next box and could
        // loop for ever; size 0, a box that runs to the end of the file, is among these and has
        // already been listed.
        if (size < 8 || !file.seek(file.pos() - header.size() + qint64(size)))
            break;
    }
    return boxes;
}

// The source clips are made once in initTestCase() and kept in m_clips. A test that runs ffmpeg on
// one copies it into its harness's own folder first, because outputs are written beside their
// source and several rows expect the same output name. The argument tests use paths that needn't
// exist, since they only compare lists. HOME points into m_clips from the first test to
// cleanupTestCase().
class TestMediaTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The old value is kept so that cleanupTestCase() can put it back. Until then, whatever
        // looks for the home folder through HOME lands in the temporary one.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_clips.path()));
        QVERIFY(makeClip(clip(QStringLiteral("clip.mp4"))));
        // The empty last argument leaves out the sound; the tests of missing audio rely on that.
        QVERIFY(makeClip(clip(QStringLiteral("silent.mp4")), 1, QStringLiteral("160x120"), {}));
        // A phone-style .MOV with AAC sound, at an odd size that H.264 in 4:2:0 can't take.
        QVERIFY(makeClip(clip(QStringLiteral("IMG_0042.MOV")),
                         1,
                         QStringLiteral("161x121"),
                         QStringLiteral("aac"),
                         {QStringLiteral("-c:v"), QStringLiteral("png")}));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    // ---- Compress

    void compressStartsFromThePreferences_data()
    {
        // `stored` is the preferences as JSON text; the other columns are what the form must show
        // after reading them.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("crf");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("audio");
        // Shared by the rows whose preferences name no usable codec: PCM is what the form falls
        // back to.
        const QString pcm = QStringLiteral("PCM 16-bit (DaVinci safe — larger file)");
        QTest::newRow("no file") << QByteArray("{}") << "23"
                                 << "medium" << pcm;
        QTest::newRow("aac") << QByteArray(R"({"default_audio": "aac"})") << "23"
                             << "medium"
                             << "AAC (smaller file)";
        QTest::newRow("copy") << QByteArray(R"({"default_audio": "copy"})") << "23"
                              << "medium"
                              << "Copy (no change)";
        QTest::newRow("unknown codec") << QByteArray(R"({"default_audio": "flac"})") << "23"
                                       << "medium" << pcm;
        QTest::newRow("crf and preset")
            << QByteArray(R"({"default_crf": 30, "default_preset": "slow"})") << "30"
            << "slow" << pcm;
        // H.264's CRF scale in x264 ends at 51. A stored 60 is dropped for the default 23, not
        // clamped to 51.
        QTest::newRow("crf out of range gives the default")
            << QByteArray(R"({"default_crf": 60})") << "23"
            << "medium" << pcm;
        // A number far beyond the range of int, where a plain conversion would be undefined; it
        // has to end at the default like any other value out of range.
        QTest::newRow("crf 1e300 gives the default")
            << QByteArray(R"({"default_crf": 1e300})") << "23"
            << "medium" << pcm;
    }
    void compressStartsFromThePreferences()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, crf);
        // The preferences go in when the harness is built, so each row gets a fresh form and
        // nothing carries over from the row before.
        TabHarness<CompressTab> t(Json::parse(stored.toStdString()));
        QCOMPARE(t.tab->crfLabel()->text(), crf);
        // QTEST compares with the named column of the current row, which is why `preset` and
        // `audio` are not fetched above.
        QTEST(t.tab->presetBox()->currentText(), "preset");
        QTEST(t.tab->audioBox()->currentText(), "audio");
        // Position 6 is the value after "-crf": -y, -i, source, -c:v, libx264, -crf, value. This
        // shows that the stored number reaches the command and not just the label.
        QCOMPARE(t.tab->buildArgs(QStringLiteral("/v/a.mov"), QStringLiteral("/v/a.mp4")).at(6),
                 crf);
        // No output is filled in beforehand, whatever the preferences hold in these rows.
        QCOMPARE(t.tab->outputPicker()->get(), QString());
    }

    void compressArgumentList_data()
    {
        // `slider` covers both ends of the CRF scale, 0 and 51, and `audio` is the position in the
        // sound box: 0 for PCM, 1 for AAC, 2 for copy. Reordering that box would break these rows.
        QTest::addColumn<int>("slider");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("audio");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("left end, PCM") << 0 << "ultrafast" << 0
                                       << QStringList{"-y",
                                                      "-i",
                                                      "/v/in.mov",
                                                      "-c:v",
                                                      "libx264",
                                                      "-crf",
                                                      "0",
                                                      "-preset",
                                                      "ultrafast",
                                                      "-c:a",
                                                      "pcm_s16le",
                                                      "-pix_fmt",
                                                      "yuv420p"};
        QTest::newRow("right end, AAC") << 51 << "veryslow" << 1
                                        << QStringList{"-y",
                                                       "-i",
                                                       "/v/in.mov",
                                                       "-c:v",
                                                       "libx264",
                                                       "-crf",
                                                       "51",
                                                       "-preset",
                                                       "veryslow",
                                                       "-c:a",
                                                       "aac",
                                                       "-pix_fmt",
                                                       "yuv420p"};
        QTest::newRow("copy") << 23 << "medium" << 2
                              << QStringList{"-y",
                                             "-i",
                                             "/v/in.mov",
                                             "-c:v",
                                             "libx264",
                                             "-crf",
                                             "23",
                                             "-preset",
                                             "medium",
                                             "-c:a",
                                             "copy",
                                             "-pix_fmt",
                                             "yuv420p"};
    }
    void compressArgumentList()
    {
        QFETCH(int, slider);
        TabHarness<CompressTab> t;
        // A slider reports a change only when its value differs. Were it already at 23, setting 23
        // would say nothing and the label would go untested. So the row for 23 goes by way of 24,
        // and the rows for 0 and 51 by way of 23.
        t.tab->crfSlider()->setValue(slider == 23 ? 24 : 23); // moved, whatever the start
        t.tab->crfSlider()->setValue(slider);
        QCOMPARE(t.tab->crfLabel()->text(), QString::number(slider));
        QFETCH(QString, preset);
        t.tab->presetBox()->setCurrentText(preset);
        QFETCH(int, audio);
        t.tab->audioBox()->setCurrentIndex(audio);
        QFETCH(QStringList, args); // before the tags kept and the output
        // The whole list is compared, order included. The options have to stand between the input
        // and the output, because ffmpeg applies options to the file that follows them.
        QCOMPARE(t.tab->buildArgs(QStringLiteral("/v/in.mov"), QStringLiteral("/o/out.mp4")),
                 args + QUICKTIME_TAG_OPTIONS + QStringList{"/o/out.mp4"});
    }

    void compressEndToEnd_data()
    {
        // `output` is the source's name without its ending plus "_compressed.mp4", so the phone's
        // .MOV changes container as well.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("audio");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("audio_codec"); // empty: no sound in the output
        QTest::newRow("PCM") << "clip.mp4" << 0 << "clip_compressed.mp4"
                             << "pcm_s16le";
        QTest::newRow("AAC") << "clip.mp4" << 1 << "clip_compressed.mp4"
                             << "aac";
        QTest::newRow("copy") << "clip.mp4" << 2 << "clip_compressed.mp4"
                              << "aac";
        QTest::newRow("phone MOV") << "IMG_0042.MOV" << 1 << "IMG_0042_compressed.mp4"
                                   << "aac";
        QTest::newRow("no sound") << "silent.mp4" << 0 << "silent_compressed.mp4"
                                  << "";
    }
    void compressEndToEnd()
    {
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, audio_codec);
        TabHarness<CompressTab> t;
        // Copied so that clip_compressed.mp4, expected by three of the rows, lands in a new folder
        // each time.
        QVERIFY(QFile::copy(clip(source), t.path(source)));
        QFETCH(int, audio);
        t.tab->audioBox()->setCurrentIndex(audio);
        // Chosen for speed only; none of the checks below depends on how well the picture is
        // compressed.
        t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
        runSingle(*t.tab, t.path(source));

        const QString log = t.tab->log()->text();
        // The newlines on both sides make this match a whole line, so a longer name or added text
        // would fail.
        QVERIFY2(log.contains(QStringLiteral("\n✅  Done: %1\n").arg(source)), qPrintable(log));
        const QJsonObject report = probe(t.path(output));
        const QJsonObject video = stream(report, QStringLiteral("video"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        // The phone clip is the hard case: its PNG picture of 161x121 isn't 4:2:0, and 4:2:0 needs
        // even sides.
        QCOMPARE(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
        // Without an audio stream the lookup comes out as an empty string, which is what the "no
        // sound" row holds.
        QCOMPARE(stream(report, QStringLiteral("audio"))
                     .value(QStringLiteral("codec_name"))
                     .toString(),
                 audio_codec);
        QCOMPARE(t.tab->sourceMode(), SourceMode::Single);
        // A finished job must leave no temporary files beside its output.
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
    }

    // A batch of several files names each file's number with the whole batch's share done,
    // counted by the sources' lengths read at Start: as the second file starts, the share of the
    // first.
    void compressBatchCountsTheWholeBatch()
    {
        TabHarness<CompressTab> t;
        const QString first = t.path(QStringLiteral("a.mp4"));
        const QString second = t.path(QStringLiteral("b.mp4"));
        // Lengths of 3 and 1 seconds make the first file's share about 75 %. A count by files
        // would give 50 %, so the two ways can't be confused.
        QVERIFY(makeClip(first, 3));
        QVERIFY(makeClip(second, 1));
        t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
        t.tab->takeDrop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QCOMPARE(t.tab->sourceMode(), SourceMode::Multi);
        // The text as each job starts, before it has told anything.
        QStringList atStart;
        // The text is read inside the signal, because later progress would overwrite it. The tab
        // is the context object, so the connection ends with the tab.
        connect(t.tab->runner(), &BatchRunner::jobStarted, t.tab.get(), [&] {
            atStart << t.tab->progressText();
        });
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
        // Both files have to finish, or the texts gathered at the starts would say little about a
        // whole batch.
        QVERIFY2(t.log().count(QStringLiteral("✅  Done")) == 2, qPrintable(t.log()));

        // Uses the measured lengths, as an encoded clip is seldom exactly as long as asked for.
        // The share is cut and not rounded below: 0.749 is expected as 74 %.
        const double share = durationOf(first) / (durationOf(first) + durationOf(second));
        QCOMPARE(atStart.size(), 2);
        // The first text has no time left, since nothing has run that a pace could be taken from.
        QCOMPARE(atStart.at(0), QStringLiteral("file 1 of 2 · 0 %"));
        // A time left may follow, once the first file's pace had settled.
        const QRegularExpression secondText(
            QStringLiteral("^file 2 of 2 · %1 %( · \\d+:\\d\\d left)?$").arg(int(share * 100)));
        // With a share of 75 % this accepts "file 2 of 2 · 75 %" alone or followed by " · 0:01
        // left". The anchors refuse anything else around it.
        QVERIFY2(secondText.match(atStart.at(1)).hasMatch(), qPrintable(atStart.at(1)));
    }

    // ---- Audio

    void audioArgumentList_data()
    {
        // `format` is the position in the format box, so the rows depend on its order. `strip`
        // decides whether "-vn" is there, and "-ar" appears only when a rate is chosen.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("extension");
        // PCM has no bit rate to set, and keeping the original rate adds no "-ar", so this is the
        // shortest of the lists.
        QTest::newRow("untouched")
            << 0 << "(keep original)" << true
            << QStringList{"-y", "-i", "/v/clip.mp4", "-vn", "-c:a", "pcm_s16le"} << "wav";
        // With the strip box off, "-vn" is missing and the rest of the list keeps its order.
        QTest::newRow("MP3 320k at 48000, keeping video") << 3 << "48000" << false
                                                          << QStringList{"-y",
                                                                         "-i",
                                                                         "/v/clip.mp4",
                                                                         "-c:a",
                                                                         "libmp3lame",
                                                                         "-b:a",
                                                                         "320k",
                                                                         "-ar",
                                                                         "48000"}
                                                          << "mp3";
        QTest::newRow("M4A") << 7 << "44100" << true
                             << QStringList{"-y",
                                            "-i",
                                            "/v/clip.mp4",
                                            "-vn",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "192k",
                                            "-ar",
                                            "44100"}
                             << "m4a";
    }
    void audioArgumentList()
    {
        TabHarness<AudioTab> t;
        // The form's defaults are checked before anything is changed, since the lines below
        // overwrite them.
        QCOMPARE(t.tab->formatBox()->currentText(), QStringLiteral("WAV  (PCM 16-bit — universal)"));
        QCOMPARE(t.tab->rateBox()->currentText(), QStringLiteral("(keep original)"));
        QVERIFY(t.tab->stripVideoCheck()->isChecked());
        QFETCH(int, format);
        t.tab->formatBox()->setCurrentIndex(format);
        QFETCH(QString, rate);
        t.tab->rateBox()->setCurrentText(rate);
        QFETCH(bool, strip);
        t.tab->stripVideoCheck()->setChecked(strip);
        // The output path goes in without an ending and is used exactly as given; the ending that
        // suits the format comes back beside the list, for the caller to use.
        const auto [made, extension] = t.tab->buildArgs(QStringLiteral("/v/clip.mp4"),
                                                        QStringLiteral("/o/x"));
        QFETCH(QStringList, args); // before the tags kept and the output
        QCOMPARE(made, args + SOURCE_TAG_OPTIONS + QStringList{"/o/x"});
        QTEST(extension, "extension");
    }

    void audioEndToEnd_data()
    {
        // `sample_rate` is what ffprobe must find. In the rows that keep the original it is 44100,
        // the rate of clip.mp4.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("sample_rate");
        QTest::newRow("WAV 16") << 0 << "(keep original)"
                                << "clip_audio.wav"
                                << "pcm_s16le" << 44100;
        // The rate goes up here, from 44100 to 96000, and the samples become 24-bit; the name
        // stays the same as for 16-bit WAV.
        QTest::newRow("WAV 24") << 1 << "96000"
                                << "clip_audio.wav"
                                << "pcm_s24le" << 96000;
        QTest::newRow("MP3 192k") << 2 << "22050"
                                  << "clip_audio.mp3"
                                  << "mp3" << 22050;
        QTest::newRow("MP3 320k") << 3 << "48000"
                                  << "clip_audio.mp3"
                                  << "mp3" << 48000;
        QTest::newRow("AAC 128k") << 4 << "(keep original)"
                                  << "clip_audio.aac"
                                  << "aac" << 44100;
        QTest::newRow("AAC 256k") << 5 << "48000"
                                  << "clip_audio.aac"
                                  << "aac" << 48000;
        QTest::newRow("FLAC") << 6 << "(keep original)"
                              << "clip_audio.flac"
                              << "flac" << 44100;
        QTest::newRow("M4A") << 7 << "44100"
                             << "clip_audio.m4a"
                             << "aac" << 44100;
    }
    void audioEndToEnd()
    {
        QFETCH(QString, output);
        TabHarness<AudioTab> t;
        QVERIFY(QFile::copy(clip(QStringLiteral("clip.mp4")), t.path(QStringLiteral("clip.mp4"))));
        QFETCH(int, format);
        t.tab->formatBox()->setCurrentIndex(format);
        QFETCH(QString, rate);
        t.tab->rateBox()->setCurrentText(rate);
        runSingle(*t.tab, t.path(QStringLiteral("clip.mp4")));

        // The log has to open with the source and the full path of the output, with nothing before
        // them.
        QVERIFY2(t.tab->log()->text().startsWith(
                     QStringLiteral("\n▶  clip.mp4  →  %1\n").arg(t.path(output))),
                 qPrintable(t.tab->log()->text()));
        // Checked from the end as well, so no line may follow the report of the finished file.
        // What ffmpeg prints in between is left open.
        QVERIFY(t.tab->log()->text().endsWith(doneLines(QStringLiteral("\n✅  clip.mp4\n"),
                                                        t.path(QStringLiteral("clip.mp4")),
                                                        t.path(output))
                                              + u'\n'));
        const QJsonObject report = probe(t.path(output));
        const QJsonObject audio = stream(report, QStringLiteral("audio"));
        QTEST(audio.value(QStringLiteral("codec_name")).toString(), "codec");
        // ffprobe gives the sample rate as a string but the channel count as a number, hence the
        // two ways of reading them. Calling toInt() directly on the string value would give 0.
        QTEST(audio.value(QStringLiteral("sample_rate")).toString().toInt(), "sample_rate");
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 2);
        // The strip box is on by default and this test leaves it so; the picture of clip.mp4 must
        // not reach the output.
        QVERIFY(stream(report, QStringLiteral("video")).isEmpty());
    }

    // A WAV's size is known before Start: one that won't fit is refused with the size it needs.
    void audioWavNeedsRoom_data()
    {
        // `checked` tells whether the size can be worked out before Start. PCM takes a fixed
        // number of bytes per second; the MP3 row expects no check at all.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("checked");
        QTest::newRow("WAV 16") << 0 << "(keep original)" << true;
        QTest::newRow("WAV 24 at 96000") << 1 << "96000" << true;
        QTest::newRow("MP3: size not known") << 2 << "(keep original)" << false;
    }
    void audioWavNeedsRoom()
    {
        QFETCH(int, format);
        QFETCH(QString, rate);
        QFETCH(bool, checked);
        TabHarness<AudioTab> t;
        BoxRecorder boxes;
        const QString source = t.path(QStringLiteral("clip.mp4"));
        QVERIFY(QFile::copy(clip(QStringLiteral("clip.mp4")), source));
        t.tab->formatBox()->setCurrentIndex(format);
        t.tab->rateBox()->setCurrentText(rate);
        {
            // The free space is reported as 1000 bytes for this run only. The braces end that
            // before the second run, which has to write a real file.
            ScopedFreeBytes tight([](const QString &) { return qint64(1000); });
            runSingle(*t.tab, source);
        }
        // With no size known in advance, the MP3 is made in spite of the 1000 bytes reported, and
        // no box appears.
        if (!checked) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY2(t.log().contains(QStringLiteral("\n✅  clip.mp4\n     → clip_audio.mp3 · ")),
                     qPrintable(t.log()));
            return;
        }
        // One box, an empty log and no file together show that the WAV was refused before any job
        // began.
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(t.log().isEmpty());
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("clip_audio.wav"))));

        // The same source and settings again, now with the real free space, to get a file whose
        // size the estimate can be held against.
        runSingle(*t.tab, source);
        const qint64 written = QFileInfo(t.path(QStringLiteral("clip_audio.wav"))).size();
        // "(keep original)" is not a number and converts to 0, so the source's own 44100 is used
        // for that row.
        const int sampleRate = rate.toInt() > 0 ? rate.toInt() : 44100;
        // The last argument is the bytes per sample: 3 for the 24-bit format at position 1,
        // otherwise 2.
        const qint64 estimate = pcmWavBytes(probeMedia(source, QStringLiteral("ffprobe")),
                                            sampleRate,
                                            format == 1 ? 3 : 2);
        // The estimate may not fall below the real size, or a job could start without room to
        // finish, and it must stay less than 5 % above. For 100,000 bytes written, 100,000 to
        // 104,999 passes.
        QVERIFY2(estimate >= written && estimate < written * 1.05,
                 qPrintable(QStringLiteral("%1 estimated, %2 written").arg(estimate).arg(written)));
        // This is the box from the first run. Its text is checked only now because the figure it
        // must name has just been worked out.
        QVERIFY2(boxes.boxes.first().text.contains(
                     QStringLiteral("needs about %1, but only 1.0 KB is free")
                         .arg(sizeText(estimate))),
                 qPrintable(boxes.boxes.first().text));
    }

    void audioOfAClipWithoutSoundFails()
    {
        TabHarness<AudioTab> t;
        QVERIFY(
            QFile::copy(clip(QStringLiteral("silent.mp4")), t.path(QStringLiteral("silent.mp4"))));
        // Runs with the form's defaults, so the output that must not appear further down is a WAV.
        runSingle(*t.tab, t.path(QStringLiteral("silent.mp4")));
        // The failure mark must be the last thing in the log, so no line about a finished file can
        // follow it.
        QVERIFY(t.tab->log()->text().endsWith(QStringLiteral("\n❌  silent.mp4\n\n")));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("silent_audio.wav"))));
        // A failed job has to tidy up after itself just as a finished one does.
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
    }

    // ---- DaVinci

    void davinciEndToEnd_data()
    {
        // `preset` is the position in DavinciTab::PRESETS. An empty `size` also sends the test
        // down its audio-only branch.
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("size"); // empty: audio only
        // 161x121 has to come out as 160x120: each odd side loses one pixel, as 4:2:0 needs even
        // sides.
        QTest::newRow("iPhone MOV fix, odd size") << 0 << "IMG_0042.MOV"
                                                  << "IMG_0042_davinci.mp4"
                                                  << "160x120";
        QTest::newRow("general") << 1 << "clip.mp4"
                                 << "clip_davinci.mp4"
                                 << "160x120";
        // This preset changes both parts of the name: "_audio" in place of "_davinci", and .wav in
        // place of .mp4.
        QTest::newRow("extract WAV") << 2 << "IMG_0042.MOV"
                                     << "IMG_0042_audio.wav"
                                     << "";
    }
    void davinciEndToEnd()
    {
        QFETCH(int, preset);
        QFETCH(QString, source);
        QFETCH(QString, output);
        QFETCH(QString, size);
        TabHarness<DavinciTab> t;
        // It starts at the preset for the free Resolve on Linux, where the program runs.
        QCOMPARE(t.tab->descriptionLabel()->text(), DavinciTab::PRESETS.last().description);
        QVERIFY(QFile::copy(clip(source), t.path(source)));
        t.tab->presetBox()->setCurrentIndex(preset);
        // The description has to follow the box; the check above it only covers the text shown at
        // the start.
        QCOMPARE(t.tab->descriptionLabel()->text(), DavinciTab::PRESETS.at(preset).description);
        runSingle(*t.tab, t.path(source));

        const QString log = t.tab->log()->text();
        // The opening line here names the output without its folder, unlike the one on the Audio
        // tab, which gives the full path.
        QVERIFY2(log.startsWith(QStringLiteral("\n▶  %1  →  %2\n").arg(source, output)),
                 qPrintable(log));
        QVERIFY2(log.endsWith(doneLines(QStringLiteral("\n✅  %1\n").arg(source),
                                        t.path(source),
                                        t.path(output))
                              + u'\n'),
                 qPrintable(log));
        const QJsonObject report = probe(t.path(output));
        const QJsonObject audio = stream(report, QStringLiteral("audio"));
        // Holds for the three presets tested: the sound becomes 16-bit PCM, although the clips
        // come with AAC.
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_s16le"));
        const QJsonObject video = stream(report, QStringLiteral("video"));
        // A WAV has no picture and no MP4 boxes, so this branch checks the sound and leaves before
        // the video checks.
        if (size.isEmpty()) {
            QVERIFY(video.isEmpty());
            QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
            return;
        }
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
        QCOMPARE(QStringLiteral("%1x%2")
                     .arg(video.value(QStringLiteral("width")).toInt())
                     .arg(video.value(QStringLiteral("height")).toInt()),
                 size);
        // faststart: the index comes before the media data.
        const QStringList boxes = topLevelBoxes(t.path(output));
        // Both boxes must be present before their order is compared. indexOf() gives -1 for a
        // missing one, so without this check an absent "moov" would count as coming first.
        QVERIFY2(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat")),
                 qPrintable(boxes.join(u' ')));
        QVERIFY2(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")),
                 qPrintable(boxes.join(u' ')));
    }

    void davinciStartButtonExplainsItself()
    {
        TabHarness<DavinciTab> t;
        QTest::mouseMove(t.tab->startButton());
        // The Enter event is sent by hand, so the tip doesn't depend on the platform delivering
        // one for the simulated mouse move.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(t.tab->startButton(), &enter);
        const auto tips = t.tab->startButton()->findChildren<Tooltip *>();
        // Exactly one, so the button can't carry two tips at once, and first() below has something
        // to return.
        QCOMPARE(tips.size(), 1);
        QVERIFY(tips.first()->tipWindow());
        // The cast is unchecked and relies on the tip's window being a QLabel; a different widget
        // there would need this line changed.
        QCOMPARE(static_cast<QLabel *>(tips.first()->tipWindow())->text(),
                 QStringLiteral("Converts your file(s) using the selected preset.\n"
                                "Output files are saved with a _davinci or _audio suffix\n"
                                "so your originals are never overwritten."));
    }

private:
    // Only builds the path of a shared clip. initTestCase() uses it to name the files it makes,
    // and the tests use it to find them.
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    // Deleted with its contents when the test object goes, so the clips last for the whole run. It
    // is also the home folder while the tests run.
    QTemporaryDir m_clips;
    QByteArray m_oldHome;
};

QTEST_MAIN(TestMediaTabs)
#include "tst_media_tabs.moc"
