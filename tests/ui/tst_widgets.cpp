/*
 * Drives the shared widgets (file picker, multi-file chooser, labelled row, log panel, tooltip,
 * busy bar and section label) and checks what they return or paint. The file choosers are run two
 * ways: against a fake kdialog, whose answer and exit code come from environment variables, and,
 * with PATH emptied of tools, against Qt's own dialog. That dialog blocks its caller, so an answer
 * has to be queued with answerDialog before the call that opens it. The tooltip tests send Enter
 * and Leave events by hand and count the visible tip windows, flushing deferred deletions before
 * expecting none.
 */
#include "core/media/ffmpeg_runner.h"
#include "test_support.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFileDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

// Answers the next file dialog that opens: `act` gets the dialog and accepts or rejects it.
static void answerDialog(std::function<void(QFileDialog *)> act)
{
    // Polls, because the caller is about to block inside the dialog's own event loop, where timers
    // still fire. Call this before browsing: afterwards would be too late, as control doesn't come
    // back until the dialog closes.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // While no modal widget is up, or it isn't a file dialog, the cast gives null and the next
        // tick tries again.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, so that an event loop entered from within `act` can't
            // answer a second time. deleteLater is used because the timer is still emitting its
            // signal here.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start(10);
}

// Types into the dialog's name field and presses its accept button, as a user would.
static void typeAndAccept(QFileDialog *dialog, const QString &typed)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
    // The call is virtual, so QFileDialog's own accept still runs with its checks, and it may
    // leave the dialog open.
    static_cast<QDialog *>(dialog)->accept(); // public in QDialog
    // A dialog that refused the answer would hang the test: close it.
    if (dialog->isVisible())
        dialog->reject();
}

// Counts the tip windows on screen across the whole application, so a tip left behind by another
// widget would show up here too.
static int visibleTips()
{
    int count = 0;
    // Qt::ToolTip is several bits, one of them the plain Window bit. Testing for non-zero would
    // count ordinary windows, hence the comparison with the full mask. Each match adds 1, as the
    // bool converts to int.
    for (QWidget *w : QApplication::topLevelWidgets())
        count += w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip;
    return count;
}

// Qt Test runs the private slots as tests, in the order declared, and a slot whose name ends in
// `_data` supplies the rows for the test of the same name. The temporary folder is shared by the
// tests that write files and is removed with the object.
class TestWidgets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:

    void pickerGetAndSet()
    {
        QWidget window;
        FilePicker picker(&window, QStringLiteral("Source file:"));
        // The entry keeps the text exactly as set; the blanks and the tab are trimmed on reading,
        // by get().
        picker.set(QStringLiteral("  /home/me/My Videos/a b.mov \t"));
        QCOMPARE(picker.entry()->text(), QStringLiteral("  /home/me/My Videos/a b.mov \t"));
        QCOMPARE(picker.get(), QStringLiteral("/home/me/My Videos/a b.mov"));
        picker.entry()->setText(QStringLiteral(" typed "));
        QCOMPARE(picker.get(), QStringLiteral("typed"));
        // Beside "pic.png", a "pic.png " that exists is the one chosen.
        writeFile(m_tmp.filePath(QStringLiteral("pic.png")));
        // Both names exist at this point, so a picker that trimmed without looking at the disk
        // would return the wrong file.
        writeFile(m_tmp.filePath(QStringLiteral("pic.png ")));
        picker.set(m_tmp.filePath(QStringLiteral("pic.png ")));
        QCOMPARE(picker.get(), m_tmp.filePath(QStringLiteral("pic.png ")));
        QCOMPARE(picker.label()->text(), QStringLiteral("Source file:"));
        QCOMPARE(picker.browseButton()->text(), QStringLiteral("Browse…"));
        QCOMPARE(FilePicker(&window).filetypes(), ALL_FILES);
        // An empty list of types falls back to the same default as giving none.
        QCOMPARE(FilePicker(&window, "File:", ChooserMode::File, FileTypes{}).filetypes(),
                 ALL_FILES);
    }

    void pickerBrowseWithKdialog_data()
    {
        // The mode travels as an int and is cast back to ChooserMode in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<FileTypes>("types");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("exit_code");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("entry");
        const QString home = QDir::homePath();
        // With no types given, kdialog gets just the start folder and no pattern argument.
        QTest::newRow("file, all files")
            << int(ChooserMode::File) << FileTypes{} << QByteArray("/v/a.mov\n") << QByteArray("0")
            << QStringList{"--getopenfilename", home} << "/v/a.mov";
        QTest::newRow("file, video list")
            << int(ChooserMode::File) << VIDEO_TYPES << QByteArray("/v/a.mov\n") << QByteArray("0")
            << QStringList{"--getopenfilename", home, VIDEO_PATTERNS} << "/v/a.mov";
        // The newline and the blank before it both go: "/v/b.mov \n" ends up as "/v/b.mov".
        QTest::newRow("trailing space trimmed")
            << int(ChooserMode::File) << VIDEO_TYPES << QByteArray("/v/b.mov \n") << QByteArray("0")
            << QStringList{"--getopenfilename", home, VIDEO_PATTERNS} << "/v/b.mov";
        // Exit code 1 with no output is a cancel, and the path the test put in beforehand must
        // survive it.
        QTest::newRow("cancelled keeps entry")
            << int(ChooserMode::File) << VIDEO_TYPES << QByteArray() << QByteArray("1")
            << QStringList{"--getopenfilename", home, VIDEO_PATTERNS} << "/old/path.mov";
        // Saving passes no patterns even though video types are given. This answer also lacks the
        // final newline, so the path must not depend on one.
        QTest::newRow("save") << int(ChooserMode::Save) << VIDEO_TYPES << QByteArray("/v/out.mp4")
                              << QByteArray("0") << QStringList{"--getsavefilename", home}
                              << "/v/out.mp4";
        QTest::newRow("folder") << int(ChooserMode::Folder) << FileTypes{}
                                << QByteArray("/v/exports\n") << QByteArray("0")
                                << QStringList{"--getexistingdirectory", home} << "/v/exports";
    }
    void pickerBrowseWithKdialog()
    {
        QFETCH(int, mode);
        QFETCH(FileTypes, types);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, exit_code);
        QFETCH(QStringList, args);
        QFETCH(QString, entry);
        // Set up before the button is clicked, since the click starts the program; its args() then
        // gives the arguments that run received.
        FakeKdialog kdialog;
        ScopedEnv env{{"FAKE_KDIALOG_ANSWER", answer}, {"FAKE_KDIALOG_EXIT", exit_code}};
        QWidget window;
        FilePicker picker(&window, QStringLiteral("File:"), ChooserMode(mode), types);
        picker.set(QStringLiteral("/old/path.mov"));
        QTest::mouseClick(picker.browseButton(), Qt::LeftButton);
        QCOMPARE(kdialog.args(), args);
        QCOMPARE(picker.get(), entry);
    }

    void pickerOffersReplacedList()
    {
        FakeKdialog kdialog;
        // Cancelled at once: what matters is the pattern argument passed, not an answer.
        ScopedEnv env{{"FAKE_KDIALOG_EXIT", "1"}};
        QWidget window;
        FilePicker picker(&window, QStringLiteral("Source file:"), ChooserMode::File, VIDEO_TYPES);
        picker.setFiletypes({{"Photo files", "*.jpg *.png"}, {"All files", "*.*"}});
        picker.browse();
        // The third argument holds the patterns, after the option and the start folder. value()
        // gives an empty string if it is absent, so the test fails on the comparison and doesn't
        // run off the end of the list.
        QCOMPARE(kdialog.args().value(2), QStringLiteral("*.jpg *.png"));
    }

    void pickerBrowseWithToolkitDialog()
    {
        // With no kdialog to be found on PATH, the picker falls back to Qt's dialog.
        ScopedEnv env{{"PATH", "/nonexistent"}};
        const QString chosen = m_tmp.filePath(QStringLiteral("clip one.mov"));
        // Created empty, because a dialog that asks for an existing file refuses a name that isn't
        // there.
        QFile(chosen).open(QIODevice::WriteOnly);
        QWidget window;
        FilePicker picker(&window, QStringLiteral("Source file:"), ChooserMode::File, VIDEO_TYPES);
        picker.set(QStringLiteral("/old.mov"));

        QStringList offered;
        // First round: note the filters and cancel. The entry must still hold the old path
        // afterwards.
        answerDialog([&](QFileDialog *dialog) {
            offered = dialog->nameFilters();
            dialog->reject();
        });
        picker.browse();
        QCOMPARE(offered,
                 QStringList(
                     {"Video files (" + VIDEO_PATTERNS + ")", QStringLiteral("All files (*)")}));
        QCOMPARE(picker.get(), QStringLiteral("/old.mov"));

        answerDialog([&](QFileDialog *dialog) { typeAndAccept(dialog, chosen); });
        picker.browse();
        QCOMPARE(picker.get(), chosen);

        FilePicker folder(&window, QStringLiteral("Output folder:"), ChooserMode::Folder);
        // Starts as a value the folder picker should not give, so the comparison below also proves
        // that the dialog was seen.
        QFileDialog::FileMode folderMode = QFileDialog::AnyFile;
        answerDialog([&](QFileDialog *dialog) {
            folderMode = dialog->fileMode();
            typeAndAccept(dialog, m_tmp.path());
        });
        folder.browse();
        QCOMPARE(folderMode, QFileDialog::Directory);
        // Compared as QDir, so a difference in spelling such as a trailing slash doesn't matter.
        QCOMPARE(QDir(folder.get()), QDir(m_tmp.path()));
    }

    void multiFilesWithKdialog()
    {
        FakeKdialog kdialog;
        const FileTypes photoTypes = {{"Photo files", "*.jpg *.png *.nef"}, {"All files", "*.*"}};
        // Four lines, of which the empty one and the one of blanks are dropped. The name with a
        // space stays whole, since paths are split at newlines and not at spaces.
        ScopedEnv env{{"FAKE_KDIALOG_ANSWER", "/p/1.jpg\n\n   \n/p/two words.png\n"}};
        QWidget window;
        QCOMPARE(browseMultiFiles(&window, photoTypes),
                 QStringList({"/p/1.jpg", "/p/two words.png"}));
        QCOMPARE(kdialog.args(),
                 QStringList({"--getopenfilename",
                              QDir::homePath(),
                              "*.jpg *.png *.nef",
                              "--multiple",
                              "--separate-output"}));

        // Laid over the first environment, which is still in force, so the answer has to be
        // blanked as well as the exit code set.
        ScopedEnv cancelled{{"FAKE_KDIALOG_ANSWER", ""}, {"FAKE_KDIALOG_EXIT", "1"}};
        QVERIFY(browseMultiFiles(&window, photoTypes).isEmpty());
    }

    void multiFilesWithToolkitDialog()
    {
        ScopedEnv env{{"PATH", "/nonexistent"}};
        const QStringList files = {m_tmp.filePath("a.mov"), m_tmp.filePath("b.mov")};
        for (const QString &f : files)
            QFile(f).open(QIODevice::WriteOnly);
        QWidget window;
        const QString title = QStringLiteral("Select video files (Ctrl+click for multiple)");

        QString shownTitle;
        answerDialog([&](QFileDialog *dialog) {
            shownTitle = dialog->windowTitle();
            dialog->reject();
        });
        QVERIFY(browseMultiFiles(&window, VIDEO_TYPES, title).isEmpty());
        QCOMPARE(shownTitle, title);

        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        answerDialog([&](QFileDialog *dialog) {
            mode = dialog->fileMode();
            // The names typed next are relative, so the dialog must first be in the folder that
            // holds them.
            dialog->setDirectory(m_tmp.path());
            // Several names in one field are each put in quotes, which is how QFileDialog tells
            // them apart.
            typeAndAccept(dialog, QStringLiteral("\"a.mov\" \"b.mov\""));
        });
        QCOMPARE(browseMultiFiles(&window, VIDEO_TYPES), files);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
    }

    void labelledRow()
    {
        QWidget window;
        // Much wider than the contents need, so that there is spare width for the entry to take
        // up.
        window.resize(600, 40);
        auto *row = new LabelledRow(&window, QStringLiteral("Quality (CRF):"));
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(row);
        auto *entry = new QLineEdit(row);
        // add() and place() hand back the widget they were given. The checks below tell them
        // apart: the added entry stretches beyond its size hint, while the placed hint sits at the
        // far right.
        QCOMPARE(row->add(entry), entry);
        auto *hint = row->place(new QLabel(QStringLiteral("lower = better"), row));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(row->label()->width(), charWidth(row->label(), 14));
        QVERIFY(row->label()->alignment() & Qt::AlignRight);
        QVERIFY(entry->x() > row->label()->geometry().right());
        QVERIFY(hint->x() > entry->geometry().right());
        // QRect::right() is left + width - 1, so a hint touching the edge of a 600-pixel row ends
        // at 599.
        QCOMPARE(hint->geometry().right(), row->width() - 1);
        QVERIFY(entry->width() > entry->sizeHint().width());
        QCOMPARE(LabelledRow(&window, {}, 20).label()->width(), charWidth(row->label(), 20));
    }

    void logAppendAndClear()
    {
        QWidget window;
        LogPanel log(&window);
        log.append(QStringLiteral("▶  clip.mov"));
        // append() adds one newline and keeps those already in the text: the leading one makes the
        // blank line, and the trailing one plus the added one end the log with two.
        log.append(QStringLiteral("\n✅  Done: clip.mov\n"));
        QCOMPARE(log.text(), QStringLiteral("▶  clip.mov\n\n✅  Done: clip.mov\n\n"));
        QVERIFY(log.textArea()->isReadOnly());
        QCOMPARE(log.textArea()->palette().color(QPalette::Base), QColor("#16162a"));
        QCOMPARE(log.textArea()->palette().color(QPalette::Text), QColor("#c8c8d8"));
        // Cleared straight after being appended. The second look, after 10 ms of event loop, makes
        // sure that no delayed write brings the text back.
        log.append(QStringLiteral("pending"));
        log.clear();
        QCOMPARE(log.text(), QString());
        QTest::qWait(10);
        QCOMPARE(log.text(), QString());
    }

    void logScrollsToEndEvenWhenScrolledUp()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *log = new LogPanel(&window, 5);
        layout->addWidget(log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 200; ++i)
            log->append(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = log->textArea()->verticalScrollBar();
        // Retried, as the view may catch up only once the event loop runs. The maximum must be
        // above 0, or an unscrollable log would pass with 0 equal to 0.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(0);
        log->append(QStringLiteral("one more"));
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->maximum() > 0);
    }

    // A tool that floods its output: every line reaches the log, whole and in order, and
    // the window keeps getting turns of the event loop while it does.
    void logFloodThroughRunner()
    {
        ToolPath tools;
        tools.add(QStringLiteral("fake_tool"), QStringLiteral(FAKE_TOOL));
        const int count = 200000;
        ScopedEnv env{{"FAKE_TOOL_LINES", QByteArray::number(count)}};
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *log = new LogPanel(&window);
        layout->addWidget(log);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Counts the turns the event loop gets. A log that held the thread for the whole flood
        // would leave this 1 ms timer with next to no ticks.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        FFmpegRunner runner(QStringLiteral("fake_tool"));
        QList<bool> done;
        // The callbacks capture locals by reference, so the wait below must finish before the test
        // returns.
        runner.run(
            {}, [&](const QString &line) { log->append(line); }, [&](bool ok) { done << ok; });
        QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty(); }, 120000));
        // Compared as a list, so both a failed run and a second call of the finish callback would
        // show.
        QCOMPARE(done, QList<bool>{true});
        QVERIFY(ticks > 1);

        // Rebuilt line by line from the tool's numbering, which starts at 1, so a lost, split or
        // swapped line makes the texts differ.
        QString expected;
        for (int i = 1; i <= count; ++i)
            expected += QStringLiteral("line %1: frame= 120 fps=25 q=28.0 size=1024kB "
                                       "time=00:00:04.80 speed=1.02x\n")
                            .arg(i);
        QCOMPARE(log->text(), expected);
    }

    void tooltipShowsBelowWidgetOnce()
    {
        QWidget window;
        window.resize(300, 200);
        auto *button = new QPushButton(QStringLiteral("Start"), &window);
        button->move(30, 40);
        auto *tip = new Tooltip(button, QStringLiteral("Lower values give better quality."));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QVERIFY(tip->tipWindow());
        QWidget *first = tip->tipWindow();
        // The tip goes 20 pixels in from the button's left edge and 4 below its bottom, in screen
        // coordinates.
        QCOMPARE(first->pos(), button->mapToGlobal(QPoint(0, 0)) + QPoint(20, button->height() + 4));
        QCOMPARE(qobject_cast<QLabel *>(first)->text(),
                 QStringLiteral("Lower values give better quality."));
        // A second Enter without a Leave must keep the same window, not open another on top of it.
        QApplication::sendEvent(button, &enter);
        QCOMPARE(tip->tipWindow(), first);
        QCOMPARE(visibleTips(), 1);

        QEvent leave(QEvent::Leave);
        // Quick passes in and out: each pair ends with a Leave, so no tip may remain after the
        // last one.
        for (int i = 0; i < 50; ++i) {
            QApplication::sendEvent(button, &enter);
            QApplication::sendEvent(button, &leave);
        }
        QVERIFY(!tip->tipWindow());
        // Windows dropped with deleteLater live until the event loop handles their deletion. This
        // forces it now, so the count below doesn't depend on timing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(visibleTips(), 0);
    }

    void tooltipReplacedAndHiddenWithWidget()
    {
        QWidget window;
        auto *button = new QPushButton(QStringLiteral("Start"), &window);
        // Attached to the same button as the next one, which must take its place. The count of
        // children is checked with no event loop in between, so the old one has to be gone at
        // once.
        new Tooltip(button, QStringLiteral("old"));
        auto *tip = new Tooltip(button, QStringLiteral("new"));
        QCOMPARE(button->findChildren<Tooltip *>().size(), 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QCOMPARE(qobject_cast<QLabel *>(tip->tipWindow())->text(), QStringLiteral("new"));
        QCOMPARE(visibleTips(), 1);
        // No Leave is sent here: hiding the widget must be enough to take its tip away.
        button->hide();
        QCOMPARE(visibleTips(), 0);
    }

    // Whatever the user does next ends the tip, even with no Leave from Qt (a popup that had
    // the pointer); the tip never stands between the user and what lies beneath it.
    void tooltipEndsWithTheNextThingDone_data()
    {
        // The word picks the branch in the test. "leave window" has no test of its own there and
        // is handled by the final else, as would be a misspelt word.
        QTest::addColumn<QString>("what");
        QTest::newRow("a popup opens") << QStringLiteral("popup");
        QTest::newRow("pointer over another widget") << QStringLiteral("move");
        QTest::newRow("click elsewhere") << QStringLiteral("click");
        QTest::newRow("click on the widget") << QStringLiteral("click here");
        QTest::newRow("a key") << QStringLiteral("key");
        QTest::newRow("pointer leaves the window") << QStringLiteral("leave window");
    }

    void tooltipEndsWithTheNextThingDone()
    {
        QFETCH(QString, what);
        QWidget window;
        window.resize(400, 300);
        auto *sizeLimit = new QComboBox(&window);
        sizeLimit->addItems({QStringLiteral("No limit"), QStringLiteral("WhatsApp (16 MB)")});
        sizeLimit->move(10, 10);
        auto *entry = new QLineEdit(&window);
        entry->move(10, 120);
        auto *tip = new Tooltip(sizeLimit, QStringLiteral("Fits the file into a chat's limit."));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The key row types into this entry while the tip belongs to the combo box, so the tip has
        // to notice keys that go to another widget.
        entry->setFocus();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(sizeLimit, &enter);
        QVERIFY(tip->tipWindow());

        // It takes neither the pointer nor the keyboard.
        QVERIFY(tip->tipWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(tip->tipWindow()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(tip->tipWindow()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QCOMPARE(tip->tipWindow()->focusPolicy(), Qt::NoFocus);

        if (what == QLatin1String("popup")) {
            sizeLimit->showPopup();
        } else if (what == QLatin1String("move")) {
            QTest::mouseMove(entry, QPoint(5, 5));
        } else if (what == QLatin1String("click")) {
            QTest::mouseClick(entry, Qt::LeftButton);
        } else if (what == QLatin1String("click here")) {
            // Pressed and not released: a combo box can open its list on the press, which is why
            // the list is closed further down.
            QTest::mousePress(sizeLimit, Qt::LeftButton);
        } else if (what == QLatin1String("key")) {
            QTest::keyClick(entry, Qt::Key_A);
            // The key that ends the tip must still reach the entry and not be swallowed.
            QCOMPARE(entry->text(), QStringLiteral("a"));
        } else {
            QEvent leave(QEvent::Leave);
            // Sent to the window and not to the combo box, whose own Leave never comes in this
            // row.
            QApplication::sendEvent(&window, &leave);
        }
        QVERIFY(!tip->tipWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(visibleTips(), 0);
        // Closes the list that some rows opened, so that it doesn't stand in the way of the next
        // Enter; for the others it changes nothing.
        sizeLimit->hidePopup();
        // The pointer coming back over the widget shows it again.
        QApplication::sendEvent(sizeLimit, &enter);
        QVERIFY(tip->tipWindow());
    }

    void tooltipNearScreenBottomStaysBelow()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget window;
        // Placed on the last rows of the screen. If the screen's bottom is 1079, the window starts
        // at 1049, and a tip 34 below that lands at 1083, off the screen.
        window.setGeometry(screen.left() + 10, screen.bottom() - 30, 200, 30);
        auto *button = new QPushButton(QStringLiteral("Start"), &window);
        button->setGeometry(0, 0, 100, 30);
        auto *tip = new Tooltip(button, QStringLiteral("Below, whatever the screen."));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        // 34 is the button's height of 30 plus the gap of 4. Measured from the button's real
        // position, so it holds even if the window was moved when shown.
        QCOMPARE(tip->tipWindow()->y(), button->mapToGlobal(QPoint(0, 0)).y() + 34);
        QVERIFY(tip->tipWindow()->geometry().bottom() > screen.bottom());
    }

    void busyBarMovesOnlyWhileBusy()
    {
        BusyBar bar(nullptr);
        // The fixed size keeps the grabbed pictures the same size, so that comparing them compares
        // what is painted.
        bar.setFixedSize(200, 16);
        bar.show();
        const QImage idle = bar.grab().toImage();
        bar.start();
        QVERIFY(bar.isBusy());
        const QImage first = bar.grab().toImage();
        QVERIFY(first != idle);
        // The block moves on by itself.
        QTRY_VERIFY(bar.grab().toImage() != first);
        bar.stop();
        QVERIFY(!bar.isBusy());
        // Stopping must bring back the very picture from before the start, not leave the block
        // standing where it was.
        QCOMPARE(bar.grab().toImage(), idle);
    }

    void sectionLabel()
    {
        SectionLabel label(nullptr, QStringLiteral("Defaults"));
        // The label puts two spaces before the text it is given.
        QCOMPARE(label.text(), QStringLiteral("  Defaults"));
        QVERIFY(label.font().bold());
    }
};

// Supplies main() with a QApplication, which widgets need before they can be created. The moc
// include after it is required because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
