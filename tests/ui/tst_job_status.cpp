// Around a running job: the progress text beside the bar, the outcome and the desktop
// notification at the end, the "Open output folder" button, keeping the computer awake, and
// files dropped onto a tab.
#include "core/desktop.h"
#include "dbus_support.h"
#include "tab_support.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/davinci_tab.h"
#include "tabs/photos_tab.h"
#include "tabs/ringtone_tab.h"
#include "ui/job_status.h"

#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>

// Takes the addresses that the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// A drag that enters the tab and is let go over it, as from a file manager.
static void drop(QWidget *tab, QMimeData *mime)
{
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &event);
    QVERIFY(event.isAccepted());
    delete mime;
}

static QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(QStringLiteral("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    return urls;
}

static QMimeData *filesMime(const QStringList &paths)
{
    auto *mime = new QMimeData;
    mime->setUrls(fileUrls(paths));
    return mime;
}

class TestJobStatus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void batchProgressAndFinish();
    void cancelEndsQuietly();
    void photoBatchEstimate();
    void treePointsAtItsTop_data();
    void treePointsAtItsTop();
    void ringtoneFinish();
    void drops_data();
    void drops();

private:
    QString clip(const QString &name) const { return m_clips.filePath(name); }

    std::unique_ptr<PrivateBus> m_bus;
    // As the program's own, it lives as long as the tabs.
    std::unique_ptr<KeepAwake> m_awake;
    QTemporaryDir m_clips;
};

void TestJobStatus::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    m_awake = std::make_unique<KeepAwake>();
    // Long enough to be seen under way, and for its pace to settle so a time left is shown:
    // twenty seconds of 720p.
    QVERIFY(makeClip(clip(QStringLiteral("long.mp4")), 20, QStringLiteral("1280x720")));
    QVERIFY(makeClip(clip(QStringLiteral("short.mp4"))));
    writeFile(clip(QStringLiteral("broken.mp4")), QByteArray(4096, 'x'));
    writeFile(clip(QStringLiteral("notes.txt")), "hello");
    QDir(m_clips.path()).mkdir(QStringLiteral("photos"));
    for (int i = 1; i <= 6; ++i)
        QVERIFY(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=3000x2000",
                           "-frames:v",
                           "1",
                           clip(QStringLiteral("photos/p%1.jpg").arg(i))}));
}

void TestJobStatus::cleanupTestCase()
{
    m_awake.reset();
    m_bus.reset();
}

// A batch of two, the first long enough to watch: its number, share and time left beside the
// bar while it runs; the outcome there and on the desktop at the end; the button opens the
// output's folder once an output exists; the computer is held awake meanwhile.
void TestJobStatus::batchProgressAndFinish()
{
    FakeNotifications notifications(*m_bus);
    UrlCatcher urls;
    TabHarness<CompressTab> t;
    const QString out = t.path(QStringLiteral("out"));
    t.tab->outputPicker()->set(out);
    drop(t.tab.get(), filesMime({clip("long.mp4"), clip("broken.mp4")}));
    QVERIFY(t.tab->modeButton(SourceMode::Multi)->isChecked());
    QLabel *text = t.tab->jobStatus()->label();
    QPushButton *open = t.tab->jobStatus()->openButton();
    QCOMPARE(open->text(), QStringLiteral("📂  Open output folder"));
    QVERIFY(!open->isEnabled());

    click(t.tab->startButton());
    // Held from the batch's start, once the chosen files have been looked at.
    QTRY_COMPARE(m_awake->holds(), 1);
    static const QRegularExpression UNDER_WAY(
        QStringLiteral("^file 1 of 2 · [0-9]{1,2} % · [0-9]+:[0-5][0-9] left$"));
    QTRY_VERIFY_WITH_TIMEOUT(UNDER_WAY.match(text->text()).hasMatch(), 60000);
    QVERIFY(!open->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 120000);

    // The counts, then the sizes of the file done: its source's and its own.
    static const QRegularExpression OUTCOME(
        QStringLiteral("^1 file done, 1 failed · [0-9.]+ (bytes|KB|MB) → [0-9.]+ (bytes|KB|MB)$"));
    QVERIFY2(OUTCOME.match(text->text()).hasMatch(), qPrintable(text->text()));
    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown.first(),
             (QStringList{text->text(), QStringLiteral("Saved in ") + out}));
    QCOMPARE(m_awake->holds(), 0);
    QVERIFY(open->isEnabled());
    click(open);
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(out)});
}

// A run cancelled before it saved anything: the counts say what it stopped, no notification,
// and the button no longer opens the folder of the run before it. ffmpeg's lines name the file
// the user finds.
void TestJobStatus::cancelEndsQuietly()
{
    FakeNotifications notifications(*m_bus);
    TabHarness<CompressTab> t;
    QPushButton *open = t.tab->jobStatus()->openButton();
    const QString earlier = t.path(QStringLiteral("earlier"));
    t.tab->outputPicker()->set(earlier);
    t.tab->filePicker()->set(clip("short.mp4"));
    click(t.tab->startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
    QVERIFY(open->isEnabled());
    const QString log = t.tab->log()->text();
    const QStringList outputLines = log.split(u'\n').filter(QStringLiteral("Output #0"));
    QCOMPARE(outputLines.size(), 1);
    QVERIFY2(outputLines.first().endsWith(
                 QStringLiteral(", to '%1/short_compressed.mp4':").arg(earlier)),
             qPrintable(outputLines.first()));
    QVERIFY2(!log.contains(QStringLiteral(".kettlereel-")),
             qPrintable(log.split(u'\n').filter(QStringLiteral(".kettlereel-")).join(u'\n')));
    QTRY_COMPARE(notifications.shown.size(), 1);

    t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
    t.tab->filePicker()->set(clip("long.mp4"));
    click(t.tab->startButton());
    QTRY_VERIFY(t.tab->runner()->isRunning());
    QVERIFY(!open->isEnabled());
    QTRY_VERIFY(!t.tab->jobStatus()->label()->text().isEmpty());
    click(t.tab->cancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
    QTest::qWait(200);
    QCOMPARE(t.tab->jobStatus()->label()->text(), QStringLiteral("0 files done, 1 stopped"));
    QCOMPARE(notifications.shown.size(), 1);
    QCOMPARE(m_awake->holds(), 0);
    QVERIFY(!open->isEnabled());
    QCOMPARE(t.tab->jobStatus()->lastOutput(), QString());
}

// A tree's outputs spread over its folders: the notification, the button and the output line
// point at the top the user chose (or the top source folder), not at the last folder written.
void TestJobStatus::treePointsAtItsTop_data()
{
    QTest::addColumn<bool>("besideSources");
    QTest::newRow("output folder") << false;
    QTest::newRow("beside the sources") << true;
}

void TestJobStatus::treePointsAtItsTop()
{
    QFETCH(bool, besideSources);
    FakeNotifications notifications(*m_bus);
    UrlCatcher urls;
    TabHarness<PhotosTab> t;
    const QString root = t.path(QStringLiteral("2025 Cornwall"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Beach day")));
    QVERIFY(QFile::copy(clip("photos/p1.jpg"), root + QStringLiteral("/p1.jpg")));
    QVERIFY(QFile::copy(clip("photos/p2.jpg"), root + QStringLiteral("/Beach day/p2.jpg")));
    const QString top = besideSources ? root : t.path(QStringLiteral("small"));
    t.tab->outputPicker()->set(besideSources ? QString() : top);
    t.tab->modeButton(SourceMode::Batch)->setChecked(true);
    t.tab->folderPicker()->set(root);
    t.tab->subfoldersCheck()->setChecked(true);
    click(t.tab->startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
    QVERIFY(QFileInfo::exists(
        (besideSources ? root : top) + QStringLiteral("/Beach day/p2_converted.jpg")));

    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown.first().value(1), QStringLiteral("Saved in ") + top);
    QCOMPARE(t.tab->resolvedLabel()->text(), QStringLiteral("→ Output: ") + top);
    click(t.tab->jobStatus()->openButton());
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(top)});
}

// Photos have no progress lines: once one is done, the others are reckoned to take as long.
void TestJobStatus::photoBatchEstimate()
{
    FakeNotifications notifications(*m_bus);
    TabHarness<PhotosTab> t;
    t.tab->outputPicker()->set(t.path(QStringLiteral("out")));
    drop(t.tab.get(), filesMime({clip("photos")}));
    QVERIFY(t.tab->modeButton(SourceMode::Batch)->isChecked());
    click(t.tab->startButton());
    static const QRegularExpression ESTIMATE(
        QStringLiteral("^file [2-6] of 6 · [0-9]+:[0-5][0-9] left$"));
    QTRY_VERIFY_WITH_TIMEOUT(ESTIMATE.match(t.tab->jobStatus()->label()->text()).hasMatch(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
    QCOMPARE(outcomeCounts(t.tab->jobStatus()->label()->text()), QStringLiteral("6 files done"));
    QTRY_COMPARE(notifications.shown.size(), 1);
}

void TestJobStatus::ringtoneFinish()
{
    FakeNotifications notifications(*m_bus);
    TabHarness<RingtoneTab> t;
    drop(t.tab.get(), filesMime({clip("short.mp4")}));
    QCOMPARE(t.tab->sourcePicker()->get(), clip("short.mp4"));
    t.tab->outputPicker()->set(t.path(QStringLiteral("tones")));
    t.tab->nameEntry()->setText(QStringLiteral("ring"));
    click(t.tab->createButton());
    QCOMPARE(m_awake->holds(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(t.tab->createButton()->isEnabled(), 60000);
    QCOMPARE(outcomeCounts(t.tab->jobStatus()->label()->text()), QStringLiteral("1 file done"));
    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown.first().last(),
             QStringLiteral("Saved in ") + t.path(QStringLiteral("tones")));
    QCOMPARE(t.tab->jobStatus()->lastOutput(), t.path(QStringLiteral("tones/ring.m4r")));
    QVERIFY(t.tab->jobStatus()->openButton()->isEnabled());
    QCOMPARE(m_awake->holds(), 0);
}

// What a drop sets: the mode, the source row, and a log line for what can't be used.
void TestJobStatus::drops_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("dropped"); // clip names, or addresses
    QTest::addColumn<bool>("text_only");
    QTest::addColumn<QString>("mode");    // "single", "multi", "batch" or "" (unchanged)
    QTest::addColumn<QStringList>("set"); // what the mode's source row holds
    QTest::addColumn<QString>("line");    // the log line, if any

    const QString none;
    QTest::newRow("one file") << "compress" << QStringList{"short.mp4"} << false << "single"
                              << QStringList{"short.mp4"} << none;
    QTest::newRow("several files") << "compress" << QStringList{"short.mp4", "long.mp4"} << false
                                   << "multi" << QStringList{"short.mp4", "long.mp4"} << none;
    QTest::newRow("several, one at a time")
        << "davinci" << QStringList{"short.mp4", "long.mp4"} << false << "single"
        << QStringList{"short.mp4"} << "⚠  This tab takes one file at a time: using short.mp4.";
    QTest::newRow("folder") << "compress" << QStringList{"photos"} << false << "batch"
                            << QStringList{"photos"} << none;
    QTest::newRow("two folders") << "davinci" << QStringList{"photos", "photos"} << false << "batch"
                                 << QStringList{"photos"}
                                 << "⚠  One folder at a time: using photos.";
    QTest::newRow("wrong type beside a right one")
        << "compress" << QStringList{"notes.txt", "short.mp4"} << false << "single"
        << QStringList{"short.mp4"} << "⚠  Not taken here: notes.txt";
    QTest::newRow("web link") << "compress" << QStringList{"https://example.com/page"} << false
                              << "" << QStringList{}
                              << "⚠  Not taken here: https://example.com/page";
    QTest::newRow("missing file") << "compress" << QStringList{"gone.mp4"} << false << ""
                                  << QStringList{} << "⚠  Not taken here: gone.mp4";
    QTest::newRow("text") << "compress" << QStringList{} << true << "" << QStringList{}
                          << "⚠  Only files and folders can be dropped here.";
    QTest::newRow("photo turns Convert to photos")
        << "convert" << QStringList{"photos/p1.jpg"} << false << "single"
        << QStringList{"photos/p1.jpg"} << none;
    QTest::newRow("ringtone file")
        << "ringtone" << QStringList{"long.mp4", "short.mp4"} << false << "single"
        << QStringList{"long.mp4"} << "⚠  This tab takes one file at a time: using long.mp4.";
    QTest::newRow("ringtone folder") << "ringtone" << QStringList{"photos"} << false << ""
                                     << QStringList{} << "⚠  Not taken here: photos";
}

void TestJobStatus::drops()
{
    QFETCH(QString, tab);
    QFETCH(QStringList, dropped);
    QFETCH(bool, text_only);
    QFETCH(QString, mode);
    QFETCH(QStringList, set);
    QFETCH(QString, line);

    QStringList paths;
    for (const QString &name : std::as_const(dropped))
        paths << (name.contains(QStringLiteral("://")) ? name : clip(name));
    QStringList expected;
    for (const QString &name : std::as_const(set))
        expected << clip(name);
    QMimeData *mime = new QMimeData;
    if (text_only)
        mime->setText(QStringLiteral("just some words"));
    else
        mime->setUrls(fileUrls(paths));

    if (tab == QStringLiteral("ringtone")) {
        TabHarness<RingtoneTab> t;
        drop(t.tab.get(), mime);
        QCOMPARE(t.tab->sourcePicker()->get(), mode.isEmpty() ? QString() : expected.first());
        QCOMPARE(t.log().trimmed(), line);
        return;
    }

    TabHarness<BatchTab> t;
    if (tab == QStringLiteral("compress"))
        t.make<CompressTab>();
    else if (tab == QStringLiteral("davinci"))
        t.make<DavinciTab>();
    else
        t.make<ConvertTab>();
    BatchTab *batch = t.tab.get();
    // Drops anywhere on the shown tab come to the tab, not to a field.
    QVERIFY(batch->acceptDrops());
    QVERIFY(!batch->filePicker()->findChild<QLineEdit *>()->acceptDrops());

    drop(batch, mime);
    QCOMPARE(t.log().trimmed(), line);
    const SourceMode want = mode == QStringLiteral("multi")   ? SourceMode::Multi
                            : mode == QStringLiteral("batch") ? SourceMode::Batch
                                                              : SourceMode::Single;
    QCOMPARE(batch->sourceMode(), want);
    if (mode == QStringLiteral("single"))
        QCOMPARE(QStringList{batch->filePicker()->get()}, expected);
    else if (mode == QStringLiteral("multi"))
        QCOMPARE(batch->selectedFiles(), expected);
    else if (mode == QStringLiteral("batch"))
        QCOMPARE(QStringList{batch->folderPicker()->get()}, expected);
    else
        QCOMPARE(batch->filePicker()->get(), QString());
    if (tab == QStringLiteral("convert"))
        QCOMPARE(static_cast<ConvertTab *>(batch)->fileType(), ConvertTab::FileType::Photo);
}

QTEST_MAIN(TestJobStatus)
#include "tst_job_status.moc"
