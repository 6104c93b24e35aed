// The trim window on real clips and the real ffmpeg: the frame at the playhead and the strip
// (each frame read back by the number it shows), only the latest frame decoded while the
// playhead moves, the keyboard's steps, times that can't be confirmed, a sound's waveform, the
// key frame a copy starts at, and the part played (a stand-in ffplay).
#include "tab_support.h"
#include "ui/trim_window.h"

#include <QLineEdit>

Q_DECLARE_METATYPE(TrimRange)

// The number a frame of a numbered clip shows, read from a picture of it.
static int numberOf(const QImage &image)
{
    const int y = image.height() / 2;
    return frameNumber(qRed(image.pixel(image.width() / 6, y)),
                       qRed(image.pixel(image.width() / 2, y)),
                       qRed(image.pixel(image.width() * 5 / 6, y)));
}

static void type(QLineEdit *entry, const QString &text)
{
    entry->setText(text);
    emit entry->editingFinished();
}

class TestTrimWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frameAndStrip();
    void onlyTheLatestFrame();
    void keyboardSteps();
    void timesThatCantBeConfirmed_data();
    void timesThatCantBeConfirmed();
    void soundShowsItsWaveform();
    void copySaysWhereItStarts();
    void playsThePart();

private:
    std::unique_ptr<TrimDialog> open(const QString &source,
                                     bool keyFrames = false,
                                     bool streamCopy = false,
                                     const std::optional<TrimChoice> &initial = {});

    QTemporaryDir m_dir;
    QString m_clip;
    MediaInfo m_info;
    QWidget m_window;
};

void TestTrimWindow::initTestCase()
{
    // 20 s, a key frame every 2 s, frames every 0.04 s.
    m_clip = m_dir.filePath(QStringLiteral("numbered.mp4"));
    QVERIFY(makeNumberedClip(m_clip, 20, 50, true, QStringLiteral("320x180")));
    m_info = probeMedia(m_clip, QStringLiteral("ffprobe"));
    QVERIFY(m_info.ok());
    m_window.resize(900, 700);
    m_window.show();
}

void TestTrimWindow::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(childPids().isEmpty(), 10000);
}

std::unique_ptr<TrimDialog> TestTrimWindow::open(const QString &source,
                                                 bool keyFrames,
                                                 bool streamCopy,
                                                 const std::optional<TrimChoice> &initial)
{
    const MediaInfo info = source == m_clip ? m_info
                                            : probeMedia(source, QStringLiteral("ffprobe"));
    auto dialog = std::make_unique<TrimDialog>(QStringLiteral("ffmpeg"),
                                               QStringLiteral("ffprobe"),
                                               source,
                                               info,
                                               initial,
                                               keyFrames,
                                               streamCopy,
                                               &m_window);
    dialog->show();
    return dialog;
}

void TestTrimWindow::frameAndStrip()
{
    const auto dialog = open(m_clip);
    // Opened on the start: the first frame.
    QTRY_VERIFY(!dialog->frameView()->image().isNull());
    QCOMPARE(numberOf(dialog->frameView()->image()), 0);
    QVERIFY(dialog->frameView()->image().width() <= 640);
    dialog->setPlayhead(10.32);
    QTRY_COMPARE(numberOf(dialog->frameView()->image()), 258);
    // The strip: the key frame before the middle of each eighth.
    QCOMPARE(dialog->strip().size(), 8);
    QList<int> strip;
    for (FrameView *frame : dialog->strip()) {
        QTRY_VERIFY(!frame->image().isNull());
        strip << numberOf(frame->image());
    }
    QCOMPARE(strip, QList<int>({0, 50, 150, 200, 250, 300, 400, 450}));
    // A frame of the strip takes the playhead there.
    QTest::mouseClick(dialog->strip().at(2), Qt::LeftButton);
    QCOMPARE(dialog->playhead(), 6.24); // 6.25 s, on the frame at 6.24
    QTRY_COMPARE(numberOf(dialog->frameView()->image()), 156);
}

// Dragged across the clip, the playhead asks for many frames: one grab runs at a time, the
// ones asked for meanwhile give way to the latest, and the picture shown is the last one's.
void TestTrimWindow::onlyTheLatestFrame()
{
    const auto dialog = open(m_clip);
    QTRY_VERIFY(!dialog->grabber()->isBusy());
    const int before = dialog->grabber()->runs();
    for (int frame = 10; frame <= 400; frame += 13)
        dialog->slider()->setValue(frame);
    QTRY_VERIFY(!dialog->grabber()->isBusy());
    QCOMPARE(numberOf(dialog->frameView()->image()), 400);
    QVERIFY2(dialog->grabber()->runs() - before <= 2,
             qPrintable(QString::number(dialog->grabber()->runs() - before)));
}

void TestTrimWindow::keyboardSteps()
{
    const auto dialog = open(m_clip);
    dialog->setPlayhead(5);
    QCOMPARE(dialog->step(), 0.04);
    QTest::keyClick(dialog->slider(), Qt::Key_Right);
    QCOMPARE(dialog->playhead(), 5.04);
    QTest::keyClick(dialog->slider(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(dialog->playhead(), 6.04);
    QTest::keyClick(dialog->slider(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(dialog->slider(), Qt::Key_Left);
    QCOMPARE(dialog->playhead(), 5.0);
    QTest::keyClick(dialog->slider(), Qt::Key_PageUp);
    QCOMPARE(dialog->playhead(), 6.0);
    click(dialog->setStartButton());
    QTest::keyClick(dialog->slider(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(dialog->slider(), Qt::Key_Right);
    click(dialog->setEndButton());
    QCOMPARE(dialog->choice().range, TrimRange({6.0, 7.04}));
    QCOMPARE(dialog->startEntry()->text(), QStringLiteral("0:00:06.00"));
    QCOMPARE(dialog->endEntry()->text(), QStringLiteral("0:00:07.04"));
    QVERIFY(dialog->okButton()->isEnabled());
}

void TestTrimWindow::timesThatCantBeConfirmed_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<TrimRange>("range");
    QTest::newRow("a part") << "0:00:05.5"
                            << "12"
                            << "" << TrimRange{5.5, 12};
    QTest::newRow("end at the start") << "7"
                                      << "0:07"
                                      << "⚠  The end must come after the start." << TrimRange{7, 7};
    QTest::newRow("end before the start")
        << "8"
        << "4"
        << "⚠  The end must come after the start." << TrimRange{8, 4};
    QTest::newRow("start past the end")
        << "0:25"
        << "0:30"
        << "⚠  The start is past the end of the file (0:00:20.0)." << TrimRange{25, 30};
    QTest::newRow("end past the end")
        << "3"
        << "21"
        << "⚠  The end is past the end of the file (0:00:20.0)." << TrimRange{3, 21};
    // What isn't a time is not taken: the entries show the times as they stood.
    QTest::newRow("not a time") << "soon"
                                << "later"
                                << "" << TrimRange{2, 18};
}

void TestTrimWindow::timesThatCantBeConfirmed()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, problem);
    QFETCH(TrimRange, range);
    const auto dialog = open(m_clip, false, false, TrimChoice{{2, 18}, {}});
    type(dialog->startEntry(), start);
    type(dialog->endEntry(), end);
    QCOMPARE(dialog->choice().range, range);
    QCOMPARE(dialog->problemLabel()->text(), problem);
    QCOMPARE(dialog->okButton()->isEnabled(), problem.isEmpty());
    QCOMPARE(dialog->startEntry()->text(), trimClock(range.start, 2));
    // OK can't be forced past the reason either.
    dialog->okButton()->click();
    QCOMPARE(dialog->result() == QDialog::Accepted, problem.isEmpty());
}

void TestTrimWindow::soundShowsItsWaveform()
{
    const QString song = m_dir.filePath(QStringLiteral("song.m4a"));
    QVERIFY(makeSound(song, testSounds().first(), {QStringLiteral("-c:a"), QStringLiteral("aac")}));
    const auto dialog = open(song);
    QVERIFY(!dialog->frameView());
    QVERIFY(dialog->strip().isEmpty());
    QVERIFY(dialog->waveform());
    QCOMPARE(dialog->step(), 0.01);
    QTRY_VERIFY(dialog->waveform()->hasPeaks());
    type(dialog->endEntry(), QStringLiteral("2.5"));
    QCOMPARE(dialog->choice().range, TrimRange({0, 2.5}));
}

void TestTrimWindow::copySaysWhereItStarts()
{
    const auto dialog = open(m_clip, true, true);
    type(dialog->startEntry(), QStringLiteral("11.3"));
    QVERIFY(!dialog->okButton()->isEnabled());
    QTRY_VERIFY(dialog->okButton()->isEnabled());
    QCOMPARE(dialog->copyLabel()->text(),
             QStringLiteral("ℹ  A stream copy starts at a key frame: this one starts 1.3 s "
                            "earlier, at the key frame before (0:00:10.0)."));
    QCOMPARE(dialog->choice().copyStart, std::optional(10.0));
    // Found for a tab that may copy, said only where it copies.
    const auto other = open(m_clip, true, false);
    type(other->startEntry(), QStringLiteral("4.5"));
    QTRY_COMPARE(other->choice().copyStart, std::optional(4.0));
    QVERIFY(other->copyLabel()->isHidden());
}

void TestTrimWindow::playsThePart()
{
    ToolPath tools;
    tools.add(QStringLiteral("ffplay"), QStringLiteral(FAKE_TOOL));
    ScopedEnv env{{"FAKE_TOOL_ARGS", QFile::encodeName(m_dir.filePath(QStringLiteral("args")))},
                  {"FAKE_TOOL_HANG", "1"}};
    const auto dialog = open(m_clip, false, false, TrimChoice{{10.3, 15.3}, {}});
    // The frames are grabbed first, so that the only child is the player.
    QTRY_VERIFY(childPids().isEmpty());
    click(dialog->playButton());
    QTRY_VERIFY(QFile::exists(m_dir.filePath(QStringLiteral("args"))));
    QTRY_COMPARE(QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("args")))).split(u'\n'),
                 QStringList({"-autoexit",
                              "-ss",
                              "10.300",
                              "-t",
                              "5.000",
                              "-window_title",
                              "Kettlereel: the part",
                              m_clip,
                              ""}));
    QVERIFY(dialog->isPlaying());
    QVERIFY(!dialog->playButton()->isEnabled());
    click(dialog->stopButton());
    QVERIFY(!dialog->isPlaying());
    QVERIFY(dialog->playButton()->isEnabled());
    QTRY_VERIFY(childPids().isEmpty());
    // Closing the window stops a play too.
    click(dialog->playButton());
    QTRY_VERIFY(dialog->isPlaying());
    QTRY_COMPARE(childPids().size(), 1);
    dialog->reject();
    QTRY_VERIFY(childPids().isEmpty());
}

QTEST_MAIN(TestTrimWindow)
#include "tst_trim_window.moc"
