/*
 * Drives the real main window inside the test process, and in the last test starts the built
 * program as a child. HOME points at a temporary directory for the whole run, so the user's own
 * preferences stay out of it. The tests build their own Prefs and then an App on it, so the window
 * is destroyed before its store. Window tests read geometry, tabs and palettes; the file-opening
 * test follows paths to a tab's pickers; the signal tests start work or leave a stale file, send a
 * signal, and check what remains.
 */
#include "app/app.h"
#include "core/files/temp_journal.h"
#include "core/prefs.h"
#include "core/termination.h"
#include "tab_support.h"
#include "tabs/batch_tab.h"
#include "tabs/compress_tab.h"
#include "tabs/tab.h"
#include "test_support.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <csignal>

// Lets the enum travel in a QVariant, which the "mode" column and QFETCH of openFiles() need.
Q_DECLARE_METATYPE(SourceMode)

class TestApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QByteArray m_oldHome;

private slots:
    void initTestCase()
    {
        // Saved before the next line overwrites it; cleanupTestCase() puts it back.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }

    void windowAndStrips()
    {
        Prefs prefs;
        App app(prefs);
        QCOMPARE(app.windowTitle(), QStringLiteral("Kettlereel v0.3.0"));
        QCOMPARE(app.size(), QSize(900, 680));
        QCOMPARE(app.minimumSize(), QSize(760, 520));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        // The first is the starting size, the third the minimum. The last is below the minimum, so
        // expandedTo() makes the expected size 760 by 520.
        const QList<QSize> sizes = {{900, 680}, {1400, 1000}, {760, 520}, {300, 200}};
        for (const QSize &size : sizes) {
            app.resize(size);
            // A window system may apply a resize later, so this retries; the layout checks below
            // are only meaningful once the size has arrived.
            QTRY_COMPARE(app.size(), size.expandedTo(QSize(760, 520)));
            QCOMPARE(app.header()->height(), 42);
            QCOMPARE(app.statusBar()->height(), 22);
            QCOMPARE(app.header()->width(), app.width());
            // QRect::bottom() is top + height - 1, hence the 1 taken off the height.
            QCOMPARE(app.statusBar()->geometry().bottom(), app.height() - 1);
            // The notebook takes the rest, 4 px in from every side.
            const QRect notebook(app.notebook()->mapTo(&app, QPoint(0, 0)), app.notebook()->size());
            // At 900 by 680 this is (4, 46) with 892 by 608: 900 - 8 wide, and 680 - 42 - 22 - 8
            // high.
            QCOMPARE(notebook, QRect(4, 42 + 4, app.width() - 8, app.height() - 42 - 22 - 8));
        }

        const auto headerLabels = app.header()->findChildren<QLabel *>();
        QCOMPARE(headerLabels.size(), 1);
        QCOMPARE(headerLabels.first()->text(),
                 QStringLiteral("  🎬  Kettlereel  v0.3.0   —   ") + TAGLINE);
        const auto statusLabels = app.statusBar()->findChildren<QLabel *>();
        QCOMPARE(statusLabels.size(), 1);
        QCOMPARE(statusLabels.first()->text(), QStringLiteral("Kettlereel — ") + WEB_ADDRESS);
        // The loop leaves the window 760 wide, so the label must end beyond x = 740: it sits at
        // the right. The geometry is in the label's parent's coordinates, so this holds only while
        // that parent starts at the window's left edge.
        QVERIFY(statusLabels.first()->geometry().right() > app.width() - 20);
        QCOMPARE(app.palette().color(QPalette::Window), QColor("#1e1e2e"));
    }

    void eightTabsInOrder()
    {
        Prefs prefs;
        App app(prefs);
        // The padding spaces are part of the labels and are compared too.
        const QStringList labels = {"  🗜  Compress  ",
                                    "  🔄  Convert  ",
                                    "  📷  Photos  ",
                                    "  🎵  Audio  ",
                                    "  🎬  DaVinci  ",
                                    "  🎵  Ringtone  ",
                                    "  ⚙  Settings  ",
                                    "  ❓  Help  "};
        const QStringList classes = {"CompressTab",
                                     "ConvertTab",
                                     "PhotosTab",
                                     "AudioTab",
                                     "DavinciTab",
                                     "RingtoneTab",
                                     "SettingsTab",
                                     "HelpTab"};
        QTabWidget *notebook = app.notebook();
        QCOMPARE(notebook->count(), 8);
        QCOMPARE(notebook->currentIndex(), 0);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(notebook->tabText(i), labels.at(i));
            auto *tab = qobject_cast<Tab *>(notebook->widget(i));
            QVERIFY(tab);
            // metaObject() is virtual, so this names the actual class of the page, provided that
            // class has its own Q_OBJECT; without it the name of a base class would come back.
            QCOMPARE(QString::fromLatin1(tab->metaObject()->className()), classes.at(i));
            // The tab contract: one shared store and the one palette.
            QCOMPARE(&tab->prefs(), &app.prefs());
            // Addresses are compared, here and above, so an equal copy would fail.
            QCOMPARE(&tab->colours(), &COLOURS);
        }
    }

    // The theme must leave the colours that the tabs' own widgets set where they are.
    // Ctrl+Tab moves to the next tab and its first control takes the focus, shown as keyboard
    // focus, so typing goes somewhere the user can see.
    void ctrlTabFocusesTheTabsFirstControl()
    {
        Prefs prefs;
        App app(prefs);
        app.show();
        // Exposed is not enough here: Qt reports a focus widget only while one of the program's
        // windows is active.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        // Tab 0 is in front at the start, so the first key press must lead to tab 1; the loop ends
        // before the tabs would wrap round.
        for (int to = 1; to < app.notebook()->count(); ++to) {
            // The key goes to whatever has the focus, as a user's would, and has to travel up to
            // the notebook. A control that kept Ctrl+Tab for itself would fail the index check in
            // the next round.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : app.notebook(),
                            Qt::Key_Tab,
                            Qt::ControlModifier);
            QCOMPARE(app.notebook()->currentIndex(), to);
            QWidget *tab = app.notebook()->currentWidget();
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus && tab->isAncestorOf(focus),
                     qPrintable(app.notebook()->tabText(to)));
            QVERIFY(focus->isVisible());
            // Qt sets this on a window when the focus moved by keyboard, and styles use it to
            // decide whether to draw the focus frame.
            QVERIFY(app.testAttribute(Qt::WA_KeyboardFocusChange));
        }
    }

    void tabWidgetsKeepTheirColours()
    {
        Prefs prefs;
        App app(prefs);
        // Added to a page of the finished window, then read back after showing, when the window's
        // style has had its chance to override the panel's own background and text colours.
        auto *log = new LogPanel(app.notebook()->widget(0), 10, COLOURS.ENTRY);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(log->textArea()->palette().color(QPalette::Base), QColor(COLOURS.ENTRY));
        QCOMPARE(log->textArea()->palette().color(QPalette::Text), QColor("#c8c8d8"));
    }

    void noPrefsFileIsTheDefaults()
    {
        const QString file = m_home.filePath(QStringLiteral(".kettlereel_prefs.json"));
        // An earlier test may have left one; the result is ignored because having no file is just
        // as good.
        QFile::remove(file);
        Prefs prefs;
        App app(prefs);
        QCOMPARE(app.prefs().toJson(), defaultPrefsJson());
        // Building the window must not write the file either.
        QVERIFY(!QFileInfo::exists(file));
    }

    // "Open with Kettlereel": the tab that takes the files comes to the front with them.
    void openFiles_data()
    {
        // The rows below must give their values in this order. An empty log means that the paths
        // are taken, and openFiles() chooses the expected paths by it.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<SourceMode>("mode");
        QTest::addColumn<QString>("log");
        QTest::newRow("video") << QStringList{"holiday.mov"} << "Compress" << SourceMode::Single
                               << QString();
        QTest::newRow("photos") << QStringList{"a.jpg", "b.heic"} << "Photos" << SourceMode::Multi
                                << QString();
        QTest::newRow("folder of photos")
            << QStringList{"pictures"} << "Photos" << SourceMode::Batch << QString();
        QTest::newRow("sound") << QStringList{"song.mp3"} << "Audio" << SourceMode::Single
                               << QString();
        QTest::newRow("nothing it takes") << QStringList{"notes.txt"} << "Compress"
                                          << SourceMode::Single << "⚠  Not taken here: notes.txt";
    }
    void openFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, tab);
        QFETCH(SourceMode, mode);
        QFETCH(QString, log);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("pictures"));
        // The folder needs an image inside to count as photos. It is made for every row, though
        // only one row opens it.
        writeFile(dir.filePath(QStringLiteral("pictures/c.png")));
        QStringList paths;
        for (const QString &name : std::as_const(names)) {
            paths << dir.filePath(name);
            // "pictures" already exists as a folder, so only the other names become files.
            if (name != u"pictures")
                writeFile(paths.last());
        }
        Prefs prefs;
        App app(prefs);
        app.openFiles(paths);
        auto *current = qobject_cast<BatchTab *>(app.notebook()->currentWidget());
        QVERIFY(current);
        // "  📷  Photos  " is trimmed to "📷  Photos", and its last space-separated section is
        // "Photos".
        QCOMPARE(app.notebook()->tabText(app.notebook()->currentIndex()).trimmed().section(u' ', -1),
                 tab);
        QCOMPARE(current->sourceMode(), mode);
        QCOMPARE(current->log()->text().trimmed(), log);
        // The files themselves: a fresh window already shows Compress in Single mode.
        const QStringList held = mode == SourceMode::Multi ? current->selectedFiles()
                                 : mode == SourceMode::Batch
                                     ? QStringList{current->folderPicker()->get()}
                                     : QStringList{current->filePicker()->get()};
        // For notes.txt the picker must be empty, and its value is wrapped in a list, so the
        // expected value is a list of one empty string and not an empty list.
        QCOMPARE(held, log.isEmpty() ? paths : QStringList{QString()});
    }

    // Logout, shutdown and Ctrl+C: the event loop ends without the question that Quit asks
    // over a running job; the window goes, and with it the job's child and temporary file; a
    // second signal would end the program at once.
    void terminationSignalStopsTheWork()
    {
        ToolPath tools;
        tools.add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        // Set before the job starts, because a child process gets the environment as it stands at
        // that moment.
        const ScopedEnv hang{{"FAKE_TOOL_HANG", "1"}};
        BoxRecorder boxes;
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("clip.mov")));
        Prefs prefs;
        // Held by pointer so that the window can be destroyed in mid-test, while the fake tool and
        // the folder are still there.
        auto window = std::make_unique<App>(prefs);
        window->show();
        auto *tab = window->notebook()->findChild<CompressTab *>();
        QVERIFY(tab);
        tab->modeButton(SourceMode::Single)->setChecked(true);
        tab->filePicker()->set(dir.filePath(QStringLiteral("clip.mov")));
        click(tab->startButton());
        // Both the temporary file and the child must exist before the signal, or the checks at the
        // end would pass with nothing to clean up.
        QTRY_COMPARE(tempFiles(dir.path()).size(), 1);
        QTRY_VERIFY(!childPids().isEmpty());

        QObject context;
        // This process does not run the program's main(), so the handler is installed here.
        onTerminationSignals(&context, quitAtOnce);
        // A zero timer fires only once the loop runs. Raised before exec(), the signal could ask
        // to leave a loop that hasn't started, and Qt drops such a request.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        // A loop that the signal doesn't end is ended as failed.
        QTimer failSafe;
        failSafe.setSingleShot(true);
        connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        failSafe.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(boxes.boxes.isEmpty());
        window.reset(); // as main() ends
        QTRY_VERIFY(childPids().isEmpty());
        // Checked once, without a retry, so the file has to be gone by the time the child is.
        QVERIFY(tempFiles(dir.path()).isEmpty());
        // With a null new action sigaction() only reads the current one. SIG_DFL means the next
        // SIGTERM takes the system's default action, which ends the process.
        struct sigaction now = {};
        ::sigaction(SIGTERM, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_DFL);
    }

    // The program itself: it clears what a dead instance left behind as it starts, and a
    // session's end closes it cleanly.
    void programEndsCleanlyOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("terminate") << int(SIGTERM);
        QTest::newRow("interrupt") << int(SIGINT);
        QTest::newRow("hang up") << int(SIGHUP);
    }

    void programEndsCleanlyOnASignal()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        // Must agree with the XDG_CACHE_HOME given to the program below.
        const QString pending = home.filePath(QStringLiteral("cache/kettlereel/pending"));
        QVERIFY(QDir().mkpath(pending));
        // It lies outside the pending folder, so the path written in the note is what leads to it.
        const QString left = home.filePath(QStringLiteral(".kettlereel-killed01.mp4"));
        writeFile(left, "half a video");
        // A note of an instance on this boot and in this process namespace, whose process
        // has ended: "<pid>-<start>-<boot>-<namespace>".
        QProcess ended;
        ended.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(ended.waitForStarted());
        // Read while the process runs; QProcess reports 0 once it has finished.
        const qint64 pid = ended.processId();
        ended.kill();
        // Waiting also reaps the child; until then its pid would still exist as a zombie.
        QVERIFY(ended.waitForFinished());
        // The dashes go because the note's name uses them between its fields.
        const QByteArray boot
            = readFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed().replace('-', "");
        char link[64] = {};
        // readlink() adds no terminating zero; the zeroed buffer, with its last byte held back,
        // supplies it.
        QVERIFY(::readlink("/proc/self/ns/pid", link, sizeof link - 1) > 0);
        // mid(5) drops "pid:[" and chopped(1) drops "]", which leaves 4026531836.
        const QByteArray space = QByteArray(link).mid(5).chopped(1); // "pid:[4026531836]"
        writeFile(pending + u'/' + QString::number(pid) + QStringLiteral("-1-")
                      + QString::fromLatin1(boot) + u'-' + QString::fromLatin1(space),
                  QFile::encodeName(left) + '\n');

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // Starts from the system's environment, so PATH and the rest stay; only the home, the
        // cache and the display platform are replaced.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KETTLEREEL_BIN));
        QVERIFY(program.waitForStarted());
        // The signal waits for this, so it doesn't reach a program that has yet to clear the
        // leftovers.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(left), 10000);
        QVERIFY(QDir(pending).isEmpty());
        ::kill(pid_t(program.processId()), signal);
        QVERIFY(program.waitForFinished(10000));
        // A process that the signal itself killed would be reported as CrashExit; NormalExit shows
        // that the program caught it and returned by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

// Creates the application object that widgets need, then runs the private slots in order of
// declaration, between initTestCase() and cleanupTestCase(). The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
