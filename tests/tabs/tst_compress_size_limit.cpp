// The Compress tab's size limit, driven through the real tab with the real ffmpeg on clips made
// here: the file never over the limit, busy content filling most of it, still content no larger
// than without a limit, PCM sound made AAC with a line that says so, a limit too small refused
// at Start, and Cancel leaving nothing behind.

#include "core/files/names.h"
#include "core/media/size_limit.h"
#include "tab_support.h"
#include "tabs/compress_tab.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <sys/stat.h>

namespace {

// Row numbers of the tab's audio box. The tests hand them to setCurrentIndex, so they must follow
// the order of the rows there: a new row put in front would make each test choose another sound
// without an error.
constexpr int PCM = 0;
constexpr int AAC = 1;
constexpr int COPY = 2;

// Finds the row by the choice stored with it, so this keeps working if the rows are reordered or
// reworded. customMb counts for Custom alone; with another choice it is ignored, as with the 0
// that goes along with Email below.
void chooseLimit(CompressTab &tab, SizeLimitChoice choice, double customMb = 0)
{
    tab.sizeLimitBox()->setCurrentIndex(tab.sizeLimitBox()->findData(int(choice)));
    if (choice == SizeLimitChoice::Custom)
        tab.customLimitEntry()->setValue(customMb);
}

// The folders of x264's statistics that jobs left in the temporary folder.
QStringList passFolders()
{
    // QDir::tempPath() follows TMPDIR, which initTestCase() points at a folder of this run, so
    // leftovers of other programs or runs are not counted. Files with this prefix are listed as
    // well as folders.
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("kettlereel-passes-*")}, QDir::AllEntries | QDir::Hidden);
}

// The log's text at the start of a job. It ends right after the output's line, so a caller can
// append what has to come next and check that nothing stands between.
QString startedLine(const QString &name, const QString &out)
{
    return QStringLiteral("\n▶  %1\n   → %2\n").arg(name, out);
}

} // namespace

// The clips are made once and shared, so a test copies one into its own harness folder before the
// tab works on it; outputs and leftovers then belong to that test alone. After each test,
// cleanup() looks for statistics that a job left.
class TestCompressSizeLimit : public QObject
{
    Q_OBJECT

private slots:
    // Runs before any tab exists, so each tab starts with the changed environment. If a clip can't
    // be made here, Qt Test runs none of the tests, rather than let them fail one by one for want
    // of a source.
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        // Whatever is looked up through HOME now lands in a temporary folder, so the tester's own
        // files neither change the results nor get changed.
        qputenv("HOME", QFile::encodeName(m_clips.path()));
        // The jobs' statistics go where the tests can see what is left of them.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QVERIFY(makeBusyClip(clip("busy.mp4"), 3));
        // Long enough to be cancelled while its first encode is still going; the 3 second clip
        // could be done before the click.
        QVERIFY(makeBusyClip(clip("busy-long.mp4"), 20));
        // A .MOV with PCM sound, as cameras write: 1.4 Mbit/s of sound that a copy keeps.
        QVERIFY(makeBusyClip(clip("camera.mov"), 3, QStringLiteral("pcm_s16le")));
        QVERIFY(makeStillClip(clip("still.mp4"), 3));
        QVERIFY(makeSongWithCover(clip("song.mp4"), 30));
        // Ten minutes and five, quickly made: a tiny picture at one frame a second.
        for (const auto &[name, seconds] : {std::pair{"ten.mp4", 600}, std::pair{"five.mp4", 300}})
            QVERIFY(runFfmpeg(
                {QStringLiteral("-f"),
                 QStringLiteral("lavfi"),
                 QStringLiteral("-i"),
                 QStringLiteral("color=size=64x48:rate=1:duration=%1").arg(seconds),
                 QStringLiteral("-f"),
                 QStringLiteral("lavfi"),
                 QStringLiteral("-i"),
                 QStringLiteral("anullsrc=sample_rate=8000:channel_layout=mono:duration=%1")
                     .arg(seconds),
                 QStringLiteral("-t"),
                 QString::number(seconds),
                 QStringLiteral("-c:v"),
                 QStringLiteral("libx264"),
                 QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"),
                 QStringLiteral("-c:a"),
                 QStringLiteral("aac"),
                 clip(name)}));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }
    // Qt Test calls this after each data row too, so a leftover is blamed on the row that made it.
    // A test has to wait until its job has ended before it returns, or the folder of a running job
    // would count as left behind.
    void cleanup() { QVERIFY2(passFolders().isEmpty(), "a job left its statistics behind"); }

    void sizeLimitRow()
    {
        TabHarness<CompressTab> t;
        QComboBox *box = t.tab->sizeLimitBox();
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        // Pins the wording and the order of the rows as the user sees them.
        QCOMPARE(texts,
                 QStringList({"None", "16 MB (chat)", "Email (25 MB limit)", "100 MB", "Custom…"}));
        QCOMPARE(box->currentText(), QStringLiteral("None"));
        QVERIFY(!t.tab->sizeLimit().bytes());
        // The description holds no-break spaces, which would not match the plain ones in the
        // expected text, so they are replaced first.
        QVERIFY(box->accessibleDescription()
                    .replace(QChar(0xa0), u' ')
                    .contains(QStringLiteral("1 MB = 1,000,000 bytes")));
        QVERIFY(!t.tab->customLimitEntry()->isVisible());

        chooseLimit(*t.tab, SizeLimitChoice::Email);
        // The row is named for the mail's 25 MB, but the limit is for the file in it. Base64 makes
        // 4 bytes of every 3, so 18,000,000 bytes travel as 24,000,000, which leaves some room for
        // the rest of the mail.
        QCOMPARE(t.tab->sizeLimit().bytes(), std::optional<qint64>(18000000));
        chooseLimit(*t.tab, SizeLimitChoice::Custom, 7.5);
        // isVisible() is true only when the parents are shown as well, so this line also proves
        // that the hidden checks before and after it mean something.
        QVERIFY(t.tab->customLimitEntry()->isVisible());
        // Megabytes are decimal here: 7.5 × 1,000,000, not 7.5 × 1,048,576.
        QCOMPARE(t.tab->sizeLimit().bytes(), std::optional<qint64>(7500000));
        chooseLimit(*t.tab, SizeLimitChoice::None);
        QVERIFY(!t.tab->customLimitEntry()->isVisible());
    }

    // Whatever the tab adds to its plain encode (input options, filters, tags) reaches every
    // pass: a pass differs from it only in its rate control and pass options.
    void passesShareTheCommonArguments_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("own"); // what only this pass has, in order
        QTest::addColumn<bool>("writes");     // into the output, rather than nowhere
        // This pass encodes at the chosen quality and gathers statistics at once, into the real
        // output, since its file is kept if it fits. By default x264 takes shortcuts in a first
        // pass; "-fastfirstpass 0" turns them off so that the file is as good as a plain encode.
        QTest::newRow("first") << int(EncodePass::Step::First)
                               << QStringList{"-crf",
                                              "23",
                                              "-pass",
                                              "1",
                                              "-fastfirstpass",
                                              "0",
                                              "-passlogfile",
                                              "/t/x264"}
                               << true;
        // Gathers statistics alone: no sound, and the picture goes to the null muxer. With no file
        // to keep, x264's faster first pass is welcome, so "-fastfirstpass" is absent.
        QTest::newRow("statistics") << int(EncodePass::Step::Statistics)
                                    << QStringList{"-crf",
                                                   "23",
                                                   "-pass",
                                                   "1",
                                                   "-passlogfile",
                                                   "/t/x264",
                                                   "-an",
                                                   "-f",
                                                   "null",
                                                   "/dev/null"}
                                    << false;
        // A bitrate takes the place of "-crf", and the log path has to be the one the earlier pass
        // wrote to. 812000 is the figure that the test hands to buildArgs().
        QTest::newRow("second") << int(EncodePass::Step::Second)
                                << QStringList{"-b:v",
                                               "812000",
                                               "-pass",
                                               "2",
                                               "-passlogfile",
                                               "/t/x264"}
                                << true;
    }
    // Builds the arguments twice from one encoding, without a pass and with one, takes out what is
    // special to each, and expects the same list in the same order. The paths need not exist, as
    // ffmpeg is not run.
    void passesShareTheCommonArguments()
    {
        QFETCH(int, step);
        QFETCH(QStringList, own);
        TabHarness<CompressTab> t;
        t.tab->audioBox()->setCurrentIndex(AAC);
        CompressTab::Encoding encoding = t.tab->encoding();
        encoding.audioBitrate = 96000;
        const QStringList plain = t.tab->buildArgs(encoding, "/v/in.mov", "/o/out.mp4", {});
        const QStringList pass = t.tab->buildArgs(encoding,
                                                  "/v/in.mov",
                                                  "/o/out.mp4",
                                                  {EncodePass::Step(step), "/t/x264", 812000});
        // Shows that the sound's bitrate is in the plain list, so that the comparison below covers
        // it for the passes too.
        QCOMPARE(plain.mid(plain.indexOf("-b:a"), 2), QStringList({"-b:a", "96k"}));
        QStringList common = plain;
        // The value goes before its flag. Once "-crf" is gone, indexOf gives -1, and -1 + 1 would
        // remove the first argument of the list instead.
        common.removeAt(common.indexOf("-crf") + 1);
        common.removeAll("-crf");
        QStringList rest = pass;
        QStringList taken;
        // Takes each of the pass's own arguments out of the list once. One that is missing stops
        // the test and is named; one that is there but not listed in the row stays in rest and
        // fails the last comparison.
        for (const QString &arg : own) {
            const qsizetype at = rest.indexOf(arg);
            QVERIFY2(at >= 0, qPrintable(arg));
            taken << rest.takeAt(at);
        }
        QCOMPARE(taken, own);
        // The plain list ends with the QuickTime options and then the output path. For the pass
        // without a file, that tail of QUICKTIME_TAG_OPTIONS.size() + 1 arguments is cut off and
        // SOURCE_TAG_OPTIONS put in its place, so an option added between or after them breaks
        // this cut.
        QFETCH(bool, writes);
        // A pass that writes nothing is no QuickTime file either.
        if (!writes)
            common = common.mid(0, common.size() - 1 - QUICKTIME_TAG_OPTIONS.size())
                     + SOURCE_TAG_OPTIONS;
        QCOMPARE(rest, common);
    }

    // The busy rows have limits that their clip can't meet at the chosen quality; the others have
    // room to spare, so the limit should leave them alone. For 0.5 MB, a busy result must have
    // from 450,000 to 500,000 bytes.
    void fitsTheLimit_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("audio");
        QTest::addColumn<double>("limitMb");
        QTest::addColumn<bool>("busy"); // needs the limit: at least 90 % of it is used
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("note"); // the line under the start line; empty: none
        QTest::newRow("busy, PCM chosen") << "busy.mp4" << PCM << 0.5 << true << "aac"
                                          << "ℹ  PCM sound can't be held to a size limit: it is "
                                             "encoded as AAC at 128 kbit/s.";
        // Picked as a path that isn't the plain one: the report read at Start is still found.
        QTest::newRow("busy, AAC, picked through ./") << "./busy.mp4" << AAC << 1.0 << true << "aac"
                                                      << "";
        QTest::newRow("busy, sound copied") << "busy.mp4" << COPY << 0.8 << true << "aac"
                                            << "";
        QTest::newRow("still") << "still.mp4" << AAC << 1.0 << false << "aac"
                               << "";
        // Sound with its cover, as it came: the cover is no picture to encode.
        QTest::newRow("sound with a cover") << "song.mp4" << AAC << 2.5 << false << "aac"
                                            << "";
    }
    // Each row is encoded under its limit and its size, sound, cover and log are checked. Rows
    // that didn't need the limit are then encoded again without one, and the two files compared.
    void fitsTheLimit()
    {
        QFETCH(QString, source);
        QFETCH(int, audio);
        QFETCH(double, limitMb);
        QFETCH(bool, busy);
        QFETCH(QString, note);
        TabHarness<CompressTab> t;
        const QString in = t.path(source);
        QVERIFY(QFile::copy(clip(source), in));
        t.tab->presetBox()->setCurrentText(QStringLiteral("veryfast"));
        t.tab->audioBox()->setCurrentIndex(audio);
        chooseLimit(*t.tab, SizeLimitChoice::Custom, limitMb);
        runSingle(*t.tab, in, 120000);

        // The name is made from the last part of the path alone, so "./busy.mp4" is expected as
        // busy_compressed.mp4 as well.
        const QString name = fileStem(baseName(source)) + QStringLiteral("_compressed.mp4");
        const QString out = QFileInfo(in).path() + u'/' + name;
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("\n✅  Done: %1\n").arg(baseName(source))),
                 qPrintable(log.right(3000)));
        const qint64 size = QFileInfo(out).size();
        const qint64 limit = qint64(limitMb * BYTES_PER_MB);
        // A file of exactly the limit passes; one byte more fails.
        QVERIFY2(size <= limit, qPrintable(QStringLiteral("%1 > %2").arg(size).arg(limit)));
        if (busy)
            QVERIFY2(size >= limit * 0.9,
                     qPrintable(QStringLiteral("%1 of %2").arg(size).arg(limit)));
        // QTEST reads the expected value from the row's "sound" column itself, which is why that
        // column is not fetched above.
        QTEST(stream(probe(out), QStringLiteral("audio")).value("codec_name").toString(), "sound");
        // Compared with the source rather than a fixed name, so one line serves clips with a cover
        // and those without.
        QCOMPARE(coverCodec(probe(out)), coverCodec(probe(in)));
        // The note stands right under the start line, before ffmpeg's first words.
        QVERIFY2(log.contains(startedLine(baseName(source), out) + u'\n'
                              + (note.isEmpty() ? QStringLiteral("ffmpeg version ") : note + u'\n')),
                 qPrintable(log.left(400)));
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
        // A busy clip's file was shaped by its limit, so an encode without one would rightly
        // differ and there is nothing to compare.
        if (busy)
            return;

        // Without a limit, the same form's encode: a limit that isn't needed changes nothing, so
        // it never makes a file larger.
        QVERIFY(log.contains(QStringLiteral("ℹ  At the chosen quality it comes to")));
        QVERIFY(!log.contains(QStringLiteral("second pass")));
        // Moves the first result aside, so the second run finds its output name free and both
        // files are there to compare.
        QVERIFY(QFile::rename(out, t.path("limited.mp4")));
        chooseLimit(*t.tab, SizeLimitChoice::None);
        runSingle(*t.tab, in, 120000);
        QVERIFY(t.log().contains(QStringLiteral("\n✅  Done: %1\n").arg(source)));
        // Byte for byte, which works because x264 gives the same output for the same input and
        // settings. Anything that changes from run to run, such as the time of encoding written
        // into the file, would break this.
        QVERIFY2(readFile(t.path("limited.mp4")) == readFile(out),
                 qPrintable(QStringLiteral("%1 bytes with the limit, %2 without")
                                .arg(QFileInfo(t.path("limited.mp4")).size())
                                .arg(QFileInfo(out).size())));
    }

    // Spread over ten minutes, 5 MB leaves about 67 kbit/s for picture and sound together, and
    // over five minutes about 133 kbit/s; both are refused. The 3 second clip would have over 13
    // Mbit/s, so in its row only the long one is at fault.
    void refusesALimitTooSmall_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("audio");
        QTest::addColumn<double>("limitMb");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("more"); // what the box adds of other files
        QTest::newRow("ten minutes") << QStringList{"ten.mp4"} << PCM << 5.0 << "ten.mp4"
                                     << "";
        QTest::newRow("two, the other fits")
            << QStringList{"busy.mp4", "ten.mp4"} << AAC << 5.0 << "ten.mp4"
            << "";
        // The box names the file that needs the largest limit, here the second one dropped, since
        // a limit that holds ten minutes holds the five as well. The %1 is filled in by the test
        // once that limit is known.
        QTest::newRow("two too long")
            << QStringList{"five.mp4", "ten.mp4"} << AAC << 5.0 << "ten.mp4"
            << "\n\nAnother file of this batch doesn't fit this limit "
               "either; %1 fits both.";
        // A copied sound is counted at its own bitrate: PCM alone is over this limit.
        QTest::newRow("camera PCM copied")
            << QStringList{"camera.mov"} << COPY << 0.5 << "camera.mov"
            << "";
    }
    // Drops the sources, presses Start and expects a single box, whose text is checked from both
    // ends, and no trace of a job: no log, no status, no output. One file that can't fit holds
    // back the whole batch.
    void refusesALimitTooSmall()
    {
        QFETCH(QStringList, sources);
        QFETCH(int, audio);
        QFETCH(double, limitMb);
        QFETCH(QString, named);
        QFETCH(QString, more);
        TabHarness<CompressTab> t;
        // In place before Start is clicked, so that it catches the box the click leads to.
        BoxRecorder boxes;
        QList<QUrl> urls;
        for (const QString &source : sources) {
            QVERIFY(QFile::copy(clip(source), t.path(source)));
            urls << QUrl::fromLocalFile(t.path(source));
        }
        t.tab->takeDrop(urls);
        t.tab->audioBox()->setCurrentIndex(audio);
        chooseLimit(*t.tab, SizeLimitChoice::Custom, limitMb);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Size limit too small"));
        // The limit the box names is one that works: the one Start then takes.
        const MediaInfo info = probeMedia(t.path(named), QStringLiteral("ffprobe"));
        // The request is made from the probed clip, so the expected figure follows the rules in
        // the size limit code instead of being written out here. PCM takes this path too, as it
        // would be encoded as AAC.
        SizeRequest request{0, info.duration, true, SoundPlan::Aac, 0};
        // A copied sound can't be made smaller, so its own bitrate counts. For the camera clip,
        // 1.4 Mbit/s over 3 seconds is about 525,000 bytes, more than the 500,000 of the limit
        // before any picture.
        if (audio == COPY)
            request = {0, info.duration, true, SoundPlan::Copy, info.audio->bitRate};
        const QString needed = mbText(smallestLimit(request));
        const QString text = boxes.boxes.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("“%1” lasts %2, more than a file of %3 can hold. ")
                                     .arg(named, clockText(info.duration), mbText(qint64(limitMb * 1e6)))),
                 qPrintable(text));
        // The 11 minutes are fixed text: 100 MB over that time is about 1.2 Mbit/s. Only the
        // smallest limit differs from row to row.
        const QString ways = QStringLiteral(
                                 "\n\nTo send it:\n• a shorter part: in “Single file” mode, "
                                 "“✂  Choose the part…” keeps only the part you choose;\n• the "
                                 "“100 MB” limit, which holds about 11 minutes of video at that "
                                 "quality;\n• a “Custom…” limit of at least %1, which takes the "
                                 "whole of it.")
                                 .arg(needed);
        // The text must end here, with nothing after the ways to send the file. An empty string
        // has no %1 to fill, and arg() on it would print a warning, so it is passed over.
        QVERIFY2(text.endsWith((more.isEmpty() ? QString() : more.arg(needed)) + ways),
                 qPrintable(text));
        // An empty log shows that the refusal came before the first job, not in the middle of the
        // batch.
        QVERIFY(t.log().isEmpty());
        QVERIFY(!t.statuses.join(u'\n').contains(QStringLiteral("Compressing")));
        QCOMPARE(QDir(t.dir.path()).entryList({QStringLiteral("*_compressed.mp4")}, QDir::Files),
                 QStringList());
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
    }

    // An email's 25 MB is the mail's size: the refusal says what the mail holds, and how to
    // send a long clip still, rather than ask for a limit of 25 MB.
    void emailRefusalSaysWhatFits()
    {
        TabHarness<CompressTab> t;
        BoxRecorder boxes;
        const QString source = t.path(QStringLiteral("recital.mp4"));
        // 1200 seconds make the 20:00 in the message. At 18 MB that leaves 120 kbit/s in all, too
        // little even with the sound at 8 kbit/s.
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "color=size=64x36:rate=1:duration=1200",
                           "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "1200",
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                           "-b:a", "8k", source}));
        t.tab->filePicker()->set(source);
        chooseLimit(*t.tab, SizeLimitChoice::Email, 0);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
        QCOMPARE(boxes.boxes.size(), 1);
        const QString text = boxes.boxes.first().text;
        // The figures agree with each other: 18 MB over 2 minutes is 1.2 Mbit/s, about the rate at
        // which 100 MB holds 11 minutes, while 14 minutes in 18 MB leaves about 170 kbit/s.
        QVERIFY2(text.startsWith(QStringLiteral(
                     "“recital.mp4” lasts 20:00, more than an email of 25 MB, which carries a "
                     "file of 18 MB, can hold. At a quality that looks fine on a phone, it holds "
                     "about 2 minutes of video; even with the picture breaking up into blocks, no "
                     "more than about 14 minutes.\n\nTo send it:\n• a shorter part")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("“100 MB” limit, which holds about 11 minutes")));
        // With its full stop, this matches a sentence that ends in 25 MB, as advice to use that
        // limit might; the opening's "25 MB, which carries" doesn't count.
        QVERIFY(!text.contains(QStringLiteral("25 MB.")));
        QVERIFY(t.log().isEmpty());
    }

    // Hostile files in a batch: each gets its one clear line, and the good clip is done.
    void hostileFilesInABatch()
    {
        TabHarness<CompressTab> t;
        const QString folder = t.path(QStringLiteral("in"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray clipBytes = readFile(clip(QStringLiteral("busy.mp4")));
        // The first third of an MP4 starts like a real one, but no length can be read from it.
        writeFile(folder + QStringLiteral("/a cut.mp4"), clipBytes.left(clipBytes.size() / 3));
        writeFile(folder + QStringLiteral("/b notes.mp4"), "shopping list");
        writeFile(folder + QStringLiteral("/c empty.mp4"));
        // Opening a pipe for reading waits until something writes to it, and nothing here does. A
        // batch that opened it before looking at its type would hang until the timeout below.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/d pipe.mp4")).constData(),
                          0600),
                 0);
        writeFile(folder + QStringLiteral("/e good.mp4"), clipBytes);
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(folder);
        t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
        chooseLimit(*t.tab, SizeLimitChoice::Custom, 5);
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
        const QString log = t.log();
        const QString unreadable = QStringLiteral(
            "⚠  Its length could not be read (not a media file that can be read), so it can't be "
            "fitted to a size limit.");
        // The cut clip, the text and the empty file get the same line, and the pipe has its own.
        // With one line for each failure, the crosses below come to 3 + 1 = 4.
        QCOMPARE(log.count(unreadable), 3);
        QCOMPARE(log.count(
                     QStringLiteral("⚠  d pipe.mp4: not read: it is a pipe, not a regular file.")),
                 1);
        QCOMPARE(log.count(QStringLiteral("❌")), 4);
        QVERIFY2(log.contains(QStringLiteral("✅  Done: e good.mp4")), qPrintable(log));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("out/e good_compressed.mp4"))));
    }

    // Cancels while ffmpeg is at work and checks that the process, the output and the temporary
    // files are gone; cleanup() then does the same for the statistics.
    void cancelDuringTheFirstPassLeavesNothing()
    {
        TabHarness<CompressTab> t;
        const QString in = t.path(QStringLiteral("busy-long.mp4"));
        QVERIFY(QFile::copy(clip(QStringLiteral("busy-long.mp4")), in));
        t.tab->presetBox()->setCurrentText(QStringLiteral("veryfast"));
        // The encode at the quality passes this limit about two fifths of the way through.
        chooseLimit(*t.tab, SizeLimitChoice::Custom, 8);
        t.tab->modeButton(SourceMode::Single)->setChecked(true);
        t.tab->filePicker()->set(in);
        click(t.tab->startButton());
        // The first pass is the first half of the bar.
        QTRY_VERIFY_WITH_TIMEOUT(t.tab->progressText().contains(QStringLiteral(" %")), 60000);
        // These two checks prove that the click comes at the right time: the job hasn't ended, and
        // the encode hasn't yet passed the limit and gone over to two passes. Without them, the
        // test could pass without cancelling the first pass.
        QVERIFY(t.tab->isRunning());
        QVERIFY(!t.log().contains(QStringLiteral("two passes instead")));
        click(t.tab->cancelButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 10000);
        // The tab can be idle a moment before the system has cleared away the ffmpeg process, so
        // this is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(childPids().isEmpty(), 10000);
        QVERIFY(t.log().contains(QStringLiteral("⛔  Cancelled by user.")));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("busy-long_compressed.mp4"))));
        QVERIFY(tempFiles(t.dir.path()).isEmpty());
    }

private:
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    // Removed with all it holds when the test object goes, after the last test, so the clips last
    // for the whole run.
    QTemporaryDir m_clips;
    // Apart from the clips, as it stands in for the system's temporary folder and is searched for
    // leftovers.
    QTemporaryDir m_temp;
    QByteArray m_oldHome;
};

// Provides main() with the application object that widgets need. The .moc file has to be included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestCompressSizeLimit)
#include "tst_compress_size_limit.moc"
