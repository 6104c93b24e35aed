// The trim on Compress, Convert and Audio, driven through the real row and window: the part
// kept to the frame (read back by the numbers the frames show), a copy from its key frame, the
// sizes and the size limit over the part, the way back to the whole file, a source that can't
// be read, and a source changed between choosing and Start.
#include "tab_support.h"
#include "tabs/audio_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>

#include <sys/stat.h>

// Chooses the part from `start` to `end` (as typed) through the tab's row and window.
static void choosePart(BatchTab &tab,
                       const QString &source,
                       const QString &start,
                       const QString &end)
{
    tab.modeButton(SourceMode::Single)->setChecked(true);
    tab.filePicker()->set(source);
    click(tab.trimRow()->chooseButton());
    QTRY_VERIFY(tab.trimDialog());
    TrimDialog *dialog = tab.trimDialog();
    for (auto [entry, text] : {std::pair{dialog->startEntry(), start}, {dialog->endEntry(), end}}) {
        entry->setText(text);
        emit entry->editingFinished();
    }
    QTRY_VERIFY(dialog->okButton()->isEnabled());
    click(dialog->okButton());
    QTRY_VERIFY(!tab.trimDialog());
}

static void start(BatchTab &tab)
{
    click(tab.startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(tab), 60000);
}

class TestTrimTabs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rowInSingleModeOnly();
    void compressKeepsThePart();
    void backToTheWholeFile();
    void sourceThatCantBeRead();
    void changedSourceIsReadAgain_data();
    void changedSourceIsReadAgain();
    void copyStartsAtItsKeyFrame();
    void soundKeepsThePart();
    void sizeLimitCountsThePart();

private:
    QTemporaryDir m_dir;
    QString m_clip;
};

void TestTrimTabs::initTestCase()
{
    // 30 s, a key frame every 2 s.
    m_clip = m_dir.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(makeNumberedClip(m_clip, 30));
}

void TestTrimTabs::rowInSingleModeOnly()
{
    TabHarness<CompressTab> compress;
    TabHarness<ConvertTab> convert;
    TabHarness<AudioTab> audio;
    for (BatchTab *tab :
         std::initializer_list<BatchTab *>{compress.tab.get(), convert.tab.get(), audio.tab.get()}) {
        QVERIFY(tab->trimRow()->isVisible());
        QCOMPARE(tab->trimRow()->valueLabel()->text(), QStringLiteral("Whole file"));
        QCOMPARE(tab->trimRow()->chooseButton()->text(), QStringLiteral("✂  Choose the part…"));
        QVERIFY(tab->trimRow()->wholeButton()->isHidden());
        tab->modeButton(SourceMode::Batch)->setChecked(true);
        QVERIFY(!tab->trimRow()->isVisible());
        tab->modeButton(SourceMode::Single)->setChecked(true);
        QVERIFY(tab->trimRow()->isVisible());
    }
    compress.tab->modeButton(SourceMode::Multi)->setChecked(true);
    QVERIFY(!compress.tab->trimRow()->isVisible());
    // Photos are never trimmed.
    convert.tab->ftypeButton(ConvertTab::FileType::Photo)->setChecked(true);
    QVERIFY(!convert.tab->trimRow()->isVisible());
}

// From 0:00:10.0 to 0:00:20.0: a 10 s output whose first frame is the source's at 10 s and
// whose last is the one before 20 s; the sizes line sets it beside a third of the source.
void TestTrimTabs::compressKeepsThePart()
{
    TabHarness<CompressTab> h;
    choosePart(*h.tab, m_clip, QStringLiteral("0:00:10.0"), QStringLiteral("20"));
    QCOMPARE(h.tab->trimRow()->valueLabel()->text(),
             QStringLiteral("0:00:10.0 → 0:00:20.0 (10.0 s)"));
    QVERIFY(h.tab->trimRow()->wholeButton()->isVisible());
    h.tab->outputPicker()->set(h.path(QStringLiteral("out")));
    // The progress counts the part: by the end of the encode, all of it (the whole clip's
    // length would leave it at a third).
    int shownMost = 0;
    connect(h.tab->runner(), &BatchRunner::progressed, this, [&] {
        static const QRegularExpression PERCENT(QStringLiteral("(\\d+) %"));
        const QRegularExpressionMatch match = PERCENT.match(h.tab->progressText());
        if (match.hasMatch())
            shownMost = std::max(shownMost, match.captured(1).toInt());
    });
    start(*h.tab);
    QVERIFY2(shownMost >= 90, qPrintable(QString::number(shownMost)));
    const QString out = h.path(QStringLiteral("out/clip_compressed.mp4"));
    QVERIFY2(h.log().contains(QStringLiteral("✅  Done: clip.mp4")), qPrintable(h.log()));
    const QList<int> numbers = frameNumbers(out);
    QCOMPARE(numbers.value(0), 250);
    QCOMPARE(numbers.last(), 499);
    QVERIFY(qAbs(durationOf(out) - 10.0) < 0.06);
    const double third = QFileInfo(m_clip).size() / 3.0;
    QVERIFY(qAbs(h.tab->runner()->sourceBytesDone() - third) < third * 0.02);
    // The trim stays for the next Start on the same file.
    QCOMPARE(h.tab->trim()->range, TrimRange({10, 20}));
}

void TestTrimTabs::backToTheWholeFile()
{
    TabHarness<CompressTab> h;
    choosePart(*h.tab, m_clip, QStringLiteral("1"), QStringLiteral("2"));
    click(h.tab->trimRow()->wholeButton());
    QVERIFY(!h.tab->trim());
    QCOMPARE(h.tab->trimRow()->valueLabel()->text(), QStringLiteral("Whole file"));
    QVERIFY(h.tab->trimRow()->wholeButton()->isHidden());
    // A part chosen on one file is dropped when another is chosen.
    choosePart(*h.tab, m_clip, QStringLiteral("1"), QStringLiteral("2"));
    h.tab->filePicker()->set(h.path(QStringLiteral("other.mp4")));
    QVERIFY(!h.tab->trim());
    h.tab->filePicker()->set(m_clip);
    QCOMPARE(h.tab->trimRow()->valueLabel()->text(), QStringLiteral("Whole file"));
    // The window reopens on the part chosen before.
    choosePart(*h.tab, m_clip, QStringLiteral("3"), QStringLiteral("4"));
    click(h.tab->trimRow()->chooseButton());
    QTRY_VERIFY(h.tab->trimDialog());
    QCOMPARE(h.tab->trimDialog()->choice().range, TrimRange({3, 4}));
    QCOMPARE(h.tab->trimDialog()->playhead(), 3.0);
    h.tab->trimDialog()->reject();
    QTRY_VERIFY(!h.tab->trimDialog());
    QCOMPARE(h.tab->trim()->range, TrimRange({3, 4}));
}

void TestTrimTabs::sourceThatCantBeRead()
{
    TabHarness<CompressTab> h;
    BoxRecorder boxes;
    click(h.tab->trimRow()->chooseButton());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("No file"));
    const QString text = h.path(QStringLiteral("notes.mp4"));
    writeFile(text, "shopping list\n");
    h.tab->filePicker()->set(text);
    click(h.tab->trimRow()->chooseButton());
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.last().title, QStringLiteral("Can't choose a part"));
    QCOMPARE(boxes.boxes.last().text,
             QStringLiteral("No part of “notes.mp4” can be chosen: not a media file that can be "
                            "read."));
    QVERIFY(!h.tab->trimDialog());
    QVERIFY(h.tab->trimRow()->chooseButton()->isEnabled());
    // A pipe is there but is no file: the reader says so, and nothing waits on it.
    const QString pipe = h.path(QStringLiteral("pipe.mp4"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    h.tab->filePicker()->set(pipe);
    click(h.tab->trimRow()->chooseButton());
    QTRY_COMPARE(boxes.boxes.size(), 3);
    QVERIFY2(boxes.boxes.last().text.contains(QStringLiteral("pipe")),
             qPrintable(boxes.boxes.last().text));
    QVERIFY(!h.tab->trimDialog());
}

// The file changes between choosing and Start: read again, a part that still fits is kept
// (with a line saying so); one that doesn't sends the row back to the whole file, with a line
// in the log, and nothing is made.
void TestTrimTabs::changedSourceIsReadAgain_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QString>("line");
    QTest::newRow("still fits")
        << "2"
        << "5" << true
        << "ℹ  clip.mp4 has changed since the part was chosen; read again, the part (0:00:02.0 "
           "→ 0:00:05.0 (3.0 s)) still fits it.";
    QTest::newRow("no longer fits")
        << "20"
        << "28" << false
        << "⚠  clip.mp4 has changed since the part was chosen, and the part (0:00:20.0 → "
           "0:00:28.0 (8.0 s)) no longer fits it: The start is past the end of the file "
           "(0:00:08.0). The trim is back to the whole file; choose the part again, or Start for "
           "the whole file.";
}

void TestTrimTabs::changedSourceIsReadAgain()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, fits);
    QFETCH(QString, line);
    TabHarness<CompressTab> h;
    const QString source = h.path(QStringLiteral("clip.mp4"));
    QVERIFY(QFile::copy(m_clip, source));
    choosePart(*h.tab, source, start, end);
    QVERIFY(makeNumberedClip(source, 8));
    ::start(*h.tab);
    QVERIFY2(h.log().contains(line), qPrintable(h.log()));
    const QString out = h.path(QStringLiteral("clip_compressed.mp4"));
    QCOMPARE(QFile::exists(out), fits);
    QCOMPARE(h.tab->trim().has_value(), fits);
    QCOMPARE(h.tab->trimRow()->valueLabel()->text(),
             fits ? QStringLiteral("0:00:02.0 → 0:00:05.0 (3.0 s)") : QStringLiteral("Whole file"));
    if (fits)
        QCOMPARE(frameNumbers(out).value(0), 50);
}

// Convert's stream copies start at the key frame before the start; the window says so, and the
// copy passes its check against that length.
void TestTrimTabs::copyStartsAtItsKeyFrame()
{
    TabHarness<ConvertTab> h;
    h.tab->videoFormatBox()->setCurrentIndex(
        h.tab->videoFormatBox()->findText(QStringLiteral("MKV  (copy streams)")));
    choosePart(*h.tab, m_clip, QStringLiteral("11.3"), QStringLiteral("15"));
    QCOMPARE(h.tab->trim()->copyStart, std::optional(10.0));
    h.tab->outputPicker()->set(h.dir.path());
    start(*h.tab);
    const QString out = h.path(QStringLiteral("clip_converted.mkv"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    QCOMPARE(frameNumbers(out).value(0), 250);
    QVERIFY(qAbs(durationOf(out) - 5.0) < 0.4);
}

void TestTrimTabs::soundKeepsThePart()
{
    TabHarness<AudioTab> h;
    const QString song = h.path(QStringLiteral("song.m4a"));
    QVERIFY(makeSound(song, testSounds().first(), {QStringLiteral("-c:a"), QStringLiteral("aac")}));
    choosePart(*h.tab, song, QStringLiteral("1"), QStringLiteral("3.5"));
    start(*h.tab);
    const QString out = h.path(QStringLiteral("song_audio.wav"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    QVERIFY(qAbs(durationOf(out) - 2.5) < 0.03);
}

// A size limit is fitted to the part: too small for the whole clip, enough for the part.
void TestTrimTabs::sizeLimitCountsThePart()
{
    TabHarness<CompressTab> h;
    BoxRecorder boxes;
    const QString source = h.path(QStringLiteral("busy.mp4"));
    QVERIFY(makeBusyClip(source, 40));
    h.tab->sizeLimitBox()->setCurrentIndex(
        h.tab->sizeLimitBox()->findData(int(SizeLimitChoice::Custom)));
    h.tab->customLimitEntry()->setValue(0.4);
    h.tab->filePicker()->set(source);
    start(*h.tab);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Size limit too small"));
    choosePart(*h.tab, source, QStringLiteral("30"), QStringLiteral("35"));
    start(*h.tab);
    QCOMPARE(boxes.boxes.size(), 1);
    const QString out = h.path(QStringLiteral("busy_compressed.mp4"));
    QVERIFY2(QFile::exists(out), qPrintable(h.log()));
    QVERIFY(QFileInfo(out).size() <= 400000);
    QVERIFY(qAbs(durationOf(out) - 5.0) < 0.1);
}

QTEST_MAIN(TestTrimTabs)
#include "tst_trim_tabs.moc"
