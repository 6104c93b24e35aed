// "Join into one file" on Compress, Convert and Audio, driven through the real rows: the list
// in the order recorded and reordered by hand (read back by the colours the output shows in
// turn), a copy of matching chunks and a conversion of mismatched clips, the size limit over
// the whole, and the inputs that stop a join before it starts.
#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "ui/job_status.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QRadioButton>
#include <QUrl>

namespace {

// Keeps the order of the paths, so a test can drop files in an order that differs from the one it
// expects in the list.
QList<QUrl> urlsOf(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// A clip of one flat colour, `seconds` long, with a tone unless `sound` is false; `rotate`
// flags it as turned, as a phone held upright does.
bool makeColourClip(const QString &path,
                    const QString &colour,
                    double seconds,
                    const QString &size = QStringLiteral("320x180"),
                    int fps = 30,
                    bool sound = true,
                    int rotate = 0)
{
    // Fills in an ffmpeg lavfi source. Red for 1.5 seconds at the default size and rate gives
    // "color=c=red:size=320x180:rate=30:duration=1.5".
    const QString picture = QStringLiteral("color=c=%1:size=%2:rate=%3:duration=%4")
                                .arg(colour, size)
                                .arg(fps)
                                .arg(seconds);
    if (rotate == 0)
        return makeLavfiClip(path, picture, seconds, sound ? QStringLiteral("aac") : QString());
    // A turned clip takes two steps: an upright one is encoded beside the target, then its streams
    // are copied to `path` with the rotate tag. The coded picture stays 320x180 and only the
    // metadata says it is turned. If the encode fails, the && skips the copy.
    const QString plain = path + QStringLiteral(".upright.mp4");
    const bool made = makeLavfiClip(plain,
                                    picture,
                                    seconds,
                                    sound ? QStringLiteral("aac") : QString())
                      && runFfmpeg({QStringLiteral("-i"),
                                    plain,
                                    QStringLiteral("-c"),
                                    QStringLiteral("copy"),
                                    QStringLiteral("-metadata:s:v:0"),
                                    QStringLiteral("rotate=%1").arg(rotate),
                                    path});
    // Removed whether or not the copy worked, and only after it, since the copy reads this file.
    QFile::remove(plain);
    return made;
}

// The colour in the middle of the picture at `at` seconds: 'r', 'g', 'b', or '?'.
char colourAt(const QString &path, double at)
{
    QProcess process;
    // Takes one frame from `at` seconds, crops the 8x8 pixels at its centre and scales them to a
    // single pixel. As raw rgb24 that pixel arrives on standard output as exactly three bytes:
    // red, green, blue.
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"),
                   QStringLiteral("error"),
                   QStringLiteral("-ss"),
                   QString::number(at),
                   QStringLiteral("-i"),
                   path,
                   QStringLiteral("-frames:v"),
                   QStringLiteral("1"),
                   QStringLiteral("-vf"),
                   QStringLiteral("crop=8:8,scale=1:1"),
                   QStringLiteral("-f"),
                   QStringLiteral("rawvideo"),
                   QStringLiteral("-pix_fmt"),
                   QStringLiteral("rgb24"),
                   QStringLiteral("-")});
    process.waitForFinished(30000);
    const QByteArray rgb = process.readAllStandardOutput();
    // A run that fails, or a time past the end of the file, yields no frame and so fewer than
    // three bytes. The caller's comparison then fails on '?' instead of reading beyond the array.
    if (rgb.size() < 3)
        return '?';
    // The casts matter where char is signed: a byte of 200 would otherwise read as -56 and fail
    // the thresholds below.
    const int r = quint8(rgb.at(0)), g = quint8(rgb.at(1)), b = quint8(rgb.at(2));
    if (r > 150 && g < 100 && b < 100)
        return 'r';
    // Green has a lower threshold because ffmpeg's "green" is 0, 128, 0, not full brightness. The
    // limit of 150 used for red and blue would miss it.
    if (g > 100 && r < 100 && b < 100)
        return 'g';
    if (b > 150 && r < 100 && g < 100)
        return 'b';
    return '?';
}

// The length of a file's first stream of `kind` as ffprobe reports it.
double streamLength(const QString &path, const QString &kind)
{
    return stream(probe(path), kind).value(QStringLiteral("duration")).toString().toDouble();
}

// A tone of `seconds` seconds, without a picture, in the codec its name's ending takes.
bool makeTone(const QString &path, double seconds)
{
    // No codec is named, so ffmpeg picks the container and encoder from the ending of `path`. With
    // ".mp4" this makes a file that looks like a video by name but holds only sound.
    return runFfmpeg({QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=330:duration=%1").arg(seconds),
                      path});
}

bool setModified(const QString &path, const QDateTime &when)
{
    // The file has to be open for its time to be set. ReadWrite leaves the content as it is, while
    // WriteOnly alone would empty the clip.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Ticks the join box and waits until the list is ready to be read or reordered. The row count
// reaching `files` is not taken as the end of the filling, so isFillingJoinList() is waited for as
// well.
void tickJoin(BatchTab &tab, int files)
{
    tab.joinCheck()->setChecked(true);
    QVERIFY(tab.joinList()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(tab.joinList()->list()->count(), files, 20000);
    QTRY_VERIFY(!tab.isFillingJoinList());
}

// Presses Start and keeps the event loop running until the tab is idle again. The two minutes
// leave room for real ffmpeg encodes; what the run produced is for the caller to check.
void startAndWait(BatchTab &tab)
{
    click(tab.startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(tab), 120000);
}

} // namespace

// Each test builds its own harness and its own clips, and the class holds no fields, so the tests
// don't depend on one another or on their order.
class TestJoinTabs : public QObject
{
    Q_OBJECT
private slots:
    void rowsOnSeveralFilesOnly();
    void compressJoinsInTheListOrder();
    void convertCopiesMatchingChunks();
    void sizeLimitOverTheWhole();
    void audioJoinsSounds();
    void badInputStopsTheJoin_data();
    void badInputStopsTheJoin();
};

// Checks two conditions together: the join box shows only when the mode takes several files, and
// the list shows only when the box is also ticked.
void TestJoinTabs::rowsOnSeveralFilesOnly()
{
    TabHarness<CompressTab> compress;
    TabHarness<ConvertTab> convert;
    TabHarness<AudioTab> audio;
    // The rows are reached through BatchTab, so one loop covers the three tabs. The list's type is
    // spelled out because the pointers have three different types, from which none could be
    // deduced.
    for (BatchTab *tab :
         std::initializer_list<BatchTab *>{compress.tab.get(), convert.tab.get(), audio.tab.get()}) {
        QVERIFY(!tab->joinCheck()->isVisible());
        QVERIFY(!tab->joinCheck()->isChecked());
        tab->modeButton(SourceMode::Batch)->setChecked(true);
        QVERIFY(tab->joinCheck()->isVisible());
        QVERIFY(!tab->joinList()->isVisible());
        tab->joinCheck()->setChecked(true);
        QVERIFY(tab->joinList()->isVisible());
        tab->modeButton(SourceMode::Single)->setChecked(true);
        QVERIFY(!tab->joinCheck()->isVisible() && !tab->joinList()->isVisible());
    }
    // The tick made in the loop outlasts Single mode, where the box was hidden, so choosing Multi
    // brings the list back without a new tick.
    compress.tab->modeButton(SourceMode::Multi)->setChecked(true);
    QVERIFY(compress.tab->joinList()->isVisible());
    // Photos aren't joined.
    convert.tab->modeButton(SourceMode::Batch)->setChecked(true);
    convert.tab->ftypeButton(ConvertTab::FileType::Photo)->setChecked(true);
    QVERIFY(!convert.tab->joinCheck()->isVisible());
}

void TestJoinTabs::compressJoinsInTheListOrder()
{
    // Recorded red, then green (an upright phone clip at 25 fps), then blue (no sound); the
    // user moves blue before green.
    TabHarness<CompressTab> h;
    // The names sort as green, red, blue, the times set below give red, green, blue, and the drop
    // is blue, green, red. The three orders differ, so the list can match the expected one only by
    // going by time.
    const QString red = h.path(QStringLiteral("b red.mp4"));
    const QString green = h.path(QStringLiteral("a green.mov"));
    const QString blue = h.path(QStringLiteral("c blue.mp4"));
    QVERIFY(makeColourClip(red, QStringLiteral("red"), 1.5));
    QVERIFY(
        makeColourClip(green, QStringLiteral("green"), 2, QStringLiteral("320x180"), 25, true, 90));
    QVERIFY(makeColourClip(blue, QStringLiteral("blue"), 1, QStringLiteral("320x180"), 30, false));
    const QDateTime day(QDate(2025, 6, 1), QTime(12, 0));
    // One minute apart, set after the clips are made because writing them would reset the times.
    QVERIFY(setModified(red, day) && setModified(green, day.addSecs(60))
            && setModified(blue, day.addSecs(120)));
    h.tab->takeDrop(urlsOf({blue, green, red}));
    QCOMPARE(h.tab->sourceMode(), SourceMode::Multi);
    tickJoin(*h.tab, 3);
    QCOMPARE(h.tab->joinList()->order(), QStringList({red, green, blue}));
    // Rows count from 0, so row 2 is blue; one press of Up swaps it with green in row 1.
    h.tab->joinList()->list()->setCurrentRow(2);
    click(h.tab->joinList()->upButton());
    QCOMPARE(h.tab->joinList()->order(), QStringList({red, blue, green}));

    startAndWait(*h.tab);
    // The join is named after the first file in the list and written beside it.
    const QString out = h.path(QStringLiteral("b red_joined.mp4"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    // The name a lone compression of the first file would get must not appear: the three sources
    // make one output, not one each.
    QVERIFY(!QFile::exists(h.path(QStringLiteral("b red_compressed.mp4"))));
    // The shape is that of the first clip, 320×180 at 30 fps, although the green clip runs at 25
    // fps and is turned.
    QVERIFY2(h.log().contains(QStringLiteral("Joining 3 files by converting them to one shape "
                                             "(320×180 at 30 fps, 48 kHz stereo sound)")),
             qPrintable(h.log()));
    QVERIFY(h.log().contains(QStringLiteral("“c blue.mp4” has no sound")));
    QVERIFY2(h.log().contains(QStringLiteral("✅  Done: b red.mp4 and 2 more")), qPrintable(h.log()));
    // 1.5 + 1 + 2 seconds. The tolerance allows for whole frames and audio packets at the joins.
    QVERIFY(std::abs(durationOf(out) - 4.5) < 0.3);
    // Blue has no sound. If its second were left out of the audio instead of being filled, the
    // audio would end about a second before the picture and the sound of green would come too
    // early.
    QVERIFY(std::abs(streamLength(out, QStringLiteral("video"))
                     - streamLength(out, QStringLiteral("audio")))
            <= 0.1);
    // Red, then blue, then green, fitted upright inside the first clip's frame.
    QCOMPARE(colourAt(out, 0.7), 'r');
    // Red runs from 0 to 1.5 s, blue to 2.5 s and green to 4.5 s, so the sample times 0.7, 2.0 and
    // 3.5 fall near the middle of each clip, away from the joins.
    QCOMPARE(colourAt(out, 2.0), 'b');
    QCOMPARE(colourAt(out, 3.5), 'g');
    const QJsonObject video = stream(probe(out), QStringLiteral("video"));
    QCOMPARE(video.value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(video.value(QStringLiteral("height")).toInt(), 180);
    // Three sources joined count as one finished file.
    QCOMPARE(h.tab->jobStatus()->label()->text().contains(QStringLiteral("1 file done")), true);
}

void TestJoinTabs::convertCopiesMatchingChunks()
{
    // A camera's pieces of one recording: the same shape, copied as they are, in name order
    // when they carry the same time.
    TabHarness<ConvertTab> h;
    const QString folder = h.path(QStringLiteral("card"));
    QVERIFY(QDir().mkpath(folder));
    QStringList chunks;
    for (int i = 1; i <= 3; ++i) {
        chunks << QDir(folder).filePath(QStringLiteral("GX0%1.mp4").arg(i));
        QVERIFY(makeClip(chunks.last(), 2));
        // All three chunks get the same time, so time can't order them and the expected order
        // rests on the names GX01, GX02, GX03.
        QVERIFY(setModified(chunks.last(), QDateTime(QDate(2025, 6, 1), QTime(12, 0))));
    }
    h.tab->modeButton(SourceMode::Batch)->setChecked(true);
    h.tab->folderPicker()->set(folder);
    // findText() gives -1 when no entry has exactly this text, and that would clear the choice, so
    // the string must match the tab's entry down to its two spaces.
    h.tab->videoFormatBox()->setCurrentIndex(
        h.tab->videoFormatBox()->findText(QStringLiteral("MOV  (copy streams)")));
    tickJoin(*h.tab, 3);
    QCOMPARE(h.tab->joinList()->order(), chunks);
    startAndWait(*h.tab);
    // The ending comes from the chosen format and the rest of the name from the first chunk, so
    // GX01.mp4 leads to GX01_joined.mov.
    const QString out = QDir(folder).filePath(QStringLiteral("GX01_joined.mov"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    QVERIFY2(h.log().contains(QStringLiteral("Joining 3 files by copying their streams")),
             qPrintable(h.log()));
    QVERIFY(std::abs(durationOf(out) - 6.0) < 0.3);
    // Copied: the picture is still the sources' own.
    QCOMPARE(stream(probe(out), QStringLiteral("video"))
                 .value(QStringLiteral("codec_name"))
                 .toString(),
             QStringLiteral("h264"));

    // Run again: the join made last time is not taken as a chunk.
    startAndWait(*h.tab);
    // The folder now holds the earlier join beside the three chunks, and the join has to be told
    // apart from them.
    QVERIFY2(h.log().contains(QStringLiteral("Left out GX01_joined.mov: it is what an earlier "
                                             "join made.")),
             qPrintable(h.log()));
    QVERIFY(!h.log().contains(QStringLiteral("changed since the list")));
    // Still three chunks of 2 seconds. With the earlier join taken in as well, the length would be
    // about 12.
    QVERIFY(std::abs(durationOf(out) - 6.0) < 0.3);
}

void TestJoinTabs::sizeLimitOverTheWhole()
{
    // Each clip would fit the limit alone; the limit holds for the whole.
    TabHarness<CompressTab> h;
    QStringList clips;
    for (const QString &name : {QStringLiteral("one.mp4"), QStringLiteral("two.mp4")}) {
        clips << h.path(name);
        QVERIFY(makeBusyClip(clips.last(), 6));
    }
    // Found by the stored enum value and not by label, so a reworded entry doesn't break the test.
    // The choice comes before the custom value that belongs to it.
    h.tab->sizeLimitBox()->setCurrentIndex(
        h.tab->sizeLimitBox()->findData(int(SizeLimitChoice::Custom)));
    h.tab->customLimitEntry()->setValue(0.4);
    h.tab->takeDrop(urlsOf(clips));
    tickJoin(*h.tab, 2);
    startAndWait(*h.tab);
    const QString out = h.path(QStringLiteral("one_joined.mp4"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    // The limit of 0.4 is held to 400,000 bytes. Over 12 seconds that leaves about 267 kbit/s for
    // picture and sound together, so a limit applied to each clip in turn could end near twice the
    // size.
    QVERIFY(QFileInfo(out).size() <= 400000);
    QVERIFY(std::abs(durationOf(out) - 12.0) < 0.3);
}

void TestJoinTabs::audioJoinsSounds()
{
    // Two songs, the second much louder, evened out as one: the whole is measured.
    TabHarness<AudioTab> h;
    const QString folder = h.path(QStringLiteral("songs"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeTone(QDir(folder).filePath(QStringLiteral("1.m4a")), 4));
    // The volume filter lowers this tone by 30 dB, so the two sources differ widely in level, and
    // in codec too, with MP3 after AAC.
    QVERIFY(runFfmpeg({QStringLiteral("-f"),
                       QStringLiteral("lavfi"),
                       QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=330:duration=4,volume=-30dB"),
                       QDir(folder).filePath(QStringLiteral("2.mp3"))}));
    h.tab->modeButton(SourceMode::Batch)->setChecked(true);
    h.tab->folderPicker()->set(folder);
    h.tab->evenVolumeCheck()->setChecked(true);
    tickJoin(*h.tab, 2);
    startAndWait(*h.tab);
    // Searched by pattern, so the test doesn't depend on the ending the tab picks; exactly one
    // join may exist.
    const QStringList made = QDir(folder).entryList({QStringLiteral("*_joined.*")});
    QCOMPARE(made.size(), 1);
    const QString out = QDir(folder).filePath(made.first());
    QVERIFY(std::abs(durationOf(out) - 8.0) < 0.3);
    QVERIFY2(h.log().contains(QStringLiteral("Even out volume")), qPrintable(h.log()));
    const std::optional<MeasuredLoudness> loudness = measuredLoudness(out);
    QVERIFY(loudness);
    // The target is -16 LUFS, so anything from -17.5 to -14.5 passes. The optional is checked
    // first because reading it when empty would be undefined.
    QVERIFY2(std::abs(loudness->lufs + 16) <= 1.5, qPrintable(QString::number(loudness->lufs)));
}

void TestJoinTabs::badInputStopsTheJoin_data()
{
    // `odd` names the second file in the folder and also decides how the test makes it; `why` is
    // the part of the message that tells the cases apart.
    QTest::addColumn<QString>("odd");
    QTest::addColumn<QString>("why");
    QTest::newRow("not media") << QStringLiteral("notes.mp4")
                               << QStringLiteral("“notes.mp4” can't be read");
    QTest::newRow("no picture") << QStringLiteral("song.mp4")
                                << QStringLiteral("“song.mp4” has no picture");
    // An empty name adds no second file, which leaves clip.mp4 alone in the folder.
    QTest::newRow("one file") << QString() << QStringLiteral("at least two files");
}

void TestJoinTabs::badInputStopsTheJoin()
{
    QFETCH(QString, odd);
    QFETCH(QString, why);
    TabHarness<CompressTab> h;
    BoxRecorder boxes;
    const QString folder = h.path(QStringLiteral("clips"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeClip(QDir(folder).filePath(QStringLiteral("clip.mp4")), 1));
    // "notes.mp4" gets plain text under a video's ending, another name gets a tone without a
    // picture, and an empty name gets nothing.
    if (odd == u"notes.mp4")
        writeFile(QDir(folder).filePath(odd), "shopping list");
    else if (!odd.isEmpty())
        QVERIFY(makeTone(QDir(folder).filePath(odd), 1));
    h.tab->modeButton(SourceMode::Batch)->setChecked(true);
    h.tab->folderPicker()->set(folder);
    h.tab->joinCheck()->setChecked(true);
    // The odd file is expected as a row too, even when it isn't media: it is refused at Start, not
    // while the list fills.
    QTRY_VERIFY_WITH_TIMEOUT(h.tab->joinList()->list()->count() == (odd.isEmpty() ? 1 : 2), 20000);
    // A known line in the log lets the check below catch a log that was cleared as well as one
    // that was added to.
    h.tab->log()->append(QStringLiteral("before"));
    click(h.tab->startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*h.tab), 30000);
    // Exactly one box: the refusal is told once, not once per file.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Can't join"));
    QVERIFY2(boxes.boxes.first().text.contains(why), qPrintable(boxes.boxes.first().text));
    // Nothing began: the log is as it was, and nothing was written.
    QCOMPARE(h.log().trimmed(), QStringLiteral("before"));
    QVERIFY(QDir(folder).entryList({QStringLiteral("*_joined.*")}).isEmpty());
    QVERIFY(tempFiles(folder).isEmpty());
}

QTEST_MAIN(TestJoinTabs)
#include "tst_join_tabs.moc"
