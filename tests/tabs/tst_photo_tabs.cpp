// The Photos and Convert tabs end to end through their widgets: real photos made here with
// libvips, the Canon CR2 of Debian's rawtran-doc, and real ffmpeg for Convert's video mode.

#include "photo_fixtures.h" // before Qt: glib's headers use a name that Qt makes a macro

#include "clip_support.h"
#include "core/files/names.h"
#include "core/photo/libraries.h"
#include "tab_support.h"
#include "tabs/compress_tab.h"
#include "tabs/convert_tab.h"
#include "tabs/photos_tab.h"
#include "ui/job_status.h"

#include <QComboBox>
#include <QSlider>

#include <sys/stat.h>

static const QString CR2 = QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");

// A w × h picture, written as JPEG, PNG or HEIC by the name's ending.
static bool makePhoto(const QString &path, int w, int h)
{
    Picture picture;
    picture.width = w;
    picture.height = h;
    const QString suffix = nameSuffix(path);
    try {
        writePicture(path,
                     suffix == u".png"    ? QStringLiteral("PNG")
                     : suffix == u".heic" ? QStringLiteral("HEIC")
                                          : QStringLiteral("JPEG"),
                     picture);
        return true;
    } catch (const vips::VError &e) {
        qWarning() << e.what();
        return false;
    }
}

static QSize sizeOf(const QString &path)
{
    const vips::VImage img = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    return {img.width(), img.height()};
}

static QString loaderOf(const QString &path)
{
    const vips::VImage img = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    return QString::fromUtf8(img.get_string("vips-loader"));
}

// Restores both libraries whatever a test pretended.
struct LibrariesAs
{
    explicit LibrariesAs(bool raw, bool image)
    {
        PhotoLibraries libraries;
        libraries.raw = raw;
        libraries.image = image;
        setPhotoLibraries(libraries);
    }
    ~LibrariesAs() { setPhotoLibraries(PhotoLibraries()); }
};

static void runBatch(BatchTab &tab, const QString &folder)
{
    tab.modeButton(SourceMode::Batch)->setChecked(true);
    tab.folderPicker()->set(folder);
    click(tab.startButton());
    QTRY_VERIFY_WITH_TIMEOUT(isIdle(tab), 60000);
}

// A form's value that shapes a tab's outputs.
enum class Shaping { PhotosLongSide, CompressCrf };
Q_DECLARE_METATYPE(Shaping)

// Runs the batch tab on `folder` of `count` sources with "Skip files already done": made, then
// all skipped; after `change` all made again with none skipped, then all skipped again.
static void skipDoneAcrossAChange(BatchTab &tab,
                                  const QString &folder,
                                  int count,
                                  const std::function<void()> &change)
{
    tab.skipDoneCheck()->setChecked(true);
    const QString allDone = QStringLiteral("%1 files done").arg(count);
    const QString allSkipped = QStringLiteral("0 done, %1 skipped").arg(count);
    runBatch(tab, folder);
    QCOMPARE(outcomeCounts(tab.jobStatus()->label()->text()), allDone);
    runBatch(tab, folder);
    QCOMPARE(tab.jobStatus()->label()->text(), allSkipped);
    change();
    runBatch(tab, folder);
    QVERIFY2(!tab.log()->text().contains(QStringLiteral("⏭  Skipped ")),
             qPrintable(tab.log()->text()));
    QCOMPARE(outcomeCounts(tab.jobStatus()->label()->text()), allDone);
    runBatch(tab, folder);
    QCOMPARE(tab.jobStatus()->label()->text(), allSkipped);
}

class TestPhotoTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(vips_init("tst_photo_tabs") == 0); }

    // ---- Photos

    void photosFormFollowsFormatAndResizeMode()
    {
        TabHarness<PhotosTab> t;
        PhotosTab &tab = *t.tab;
        QCOMPARE(tab.formatBox()->currentText(), QStringLiteral("JPEG"));
        QCOMPARE(tab.noteLabel()->text(), photoFormatInfo(PhotoFormat::Jpeg).note);
        QCOMPARE(tab.qualityLabel()->text(), QStringLiteral("85"));
        QVERIFY(!tab.widthEntry()->isEnabled() && !tab.pctEntry()->isEnabled());
        QCOMPARE(tab.stripCheck()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral(
                     "Strip EXIF / metadata  (removes GPS & camera info — good for privacy)"));
        QCOMPARE(t.log(), QString());

        tab.qualitySlider()->setValue(62);
        QCOMPARE(tab.qualityLabel()->text(), QStringLiteral("62"));
        tab.formatBox()->setCurrentText(QStringLiteral("PNG"));
        QCOMPARE(tab.noteLabel()->text(),
                 QStringLiteral("Lossless. Larger files. Good for graphics or when quality must "
                                "be perfect."));
        QVERIFY(!tab.qualitySlider()->isEnabled());
        tab.formatBox()->setCurrentText(QStringLiteral("WebP"));
        QVERIFY(tab.qualitySlider()->isEnabled());
        QCOMPARE(tab.qualitySlider()->value(), 62);

        click(tab.resizeButton(ResizeMode::Width));
        QVERIFY(tab.widthEntry()->isEnabled() && !tab.pctEntry()->isEnabled());
        click(tab.resizeButton(ResizeMode::Pct));
        QVERIFY(!tab.widthEntry()->isEnabled() && tab.pctEntry()->isEnabled());
        QCOMPARE(tab.widthEntry()->text(), QStringLiteral("1920"));
    }

    void photosConvertsOnePhoto()
    {
        TabHarness<PhotosTab> t;
        QVERIFY(makePhoto(t.path(QStringLiteral("IMG_0042.jpg")), 400, 300));
        click(t.tab->resizeButton(ResizeMode::Width));
        t.tab->widthEntry()->setText(QStringLiteral(" 200 "));
        // Not read in this mode, so its nonsense does no harm.
        t.tab->pctEntry()->setText(QStringLiteral("abc"));
        runSingle(*t.tab, t.path(QStringLiteral("IMG_0042.jpg")));

        const QString out = t.path(QStringLiteral("IMG_0042_converted.jpg"));
        QCOMPARE(t.log(),
                 QStringLiteral("\n▶  IMG_0042.jpg\n   → %1\n\n").arg(out)
                     + doneLines(QStringLiteral("  ✅  Done: IMG_0042.jpg\n"),
                                 t.path(QStringLiteral("IMG_0042.jpg")),
                                 out)
                     + u'\n');
        QCOMPARE(sizeOf(out), QSize(200, 150));
        QCOMPARE(t.statuses,
                 QStringList({QStringLiteral("Converting: IMG_0042.jpg"),
                              QStringLiteral("✅  All photos converted.")}));
        QCOMPARE(t.tab->resolvedLabel()->text(), QString());
        QCOMPARE(tempFiles(t.dir.path()), QStringList());
    }

    void photosRefusesAnEntryThatIsNoWholeNumber_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field"); // empty: Start goes ahead
        QTest::newRow("letters in width") << int(ResizeMode::Width) << "abc"
                                          << "Max width (px)";
        QTest::newRow("empty width") << int(ResizeMode::Width) << ""
                                     << "Max width (px)";
        QTest::newRow("decimal width") << int(ResizeMode::Width) << "12.5"
                                       << "Max width (px)";
        QTest::newRow("zero width") << int(ResizeMode::Width) << "0"
                                    << "Max width (px)";
        QTest::newRow("negative percent") << int(ResizeMode::Pct) << "-5"
                                          << "Percentage (%)";
        QTest::newRow("letters in percent") << int(ResizeMode::Pct) << "half"
                                            << "Percentage (%)";
        QTest::newRow("letters in long side") << int(ResizeMode::LongSide) << "big"
                                              << "Long side (px)";
        QTest::newRow("zero long side") << int(ResizeMode::LongSide) << "0"
                                        << "Long side (px)";
        QTest::newRow("unused entries are not read") << int(ResizeMode::None) << "abc"
                                                     << "";
    }
    void photosRefusesAnEntryThatIsNoWholeNumber()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, field);
        BoxRecorder boxes;
        TabHarness<PhotosTab> t;
        QVERIFY(makePhoto(t.path(QStringLiteral("a.jpg")), 40, 30));
        click(t.tab->resizeButton(ResizeMode(mode)));
        t.tab->widthEntry()->setText(text);
        t.tab->pctEntry()->setText(text);
        t.tab->longSideEntry()->setText(text);
        t.tab->modeButton(SourceMode::Single)->setChecked(true);
        t.tab->filePicker()->set(t.path(QStringLiteral("a.jpg")));
        click(t.tab->startButton());
        QTRY_VERIFY(isIdle(*t.tab));
        if (field.isEmpty()) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY(QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].kind, BoxKind::Warning);
        QVERIFY2(boxes.boxes[0].text.startsWith(field), qPrintable(boxes.boxes[0].text));
        QCOMPARE(t.log(), QString());
        QVERIFY(!QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
    }

    // "Long side (px):" has its own entry, enabled only while it is chosen, and bounds a
    // portrait photo's height.
    void photosLongSideBoundsTheLongerSide()
    {
        TabHarness<PhotosTab> t;
        PhotosTab &tab = *t.tab;
        QCOMPARE(tab.longSideEntry()->text(), QStringLiteral("1920"));
        QVERIFY(!tab.longSideEntry()->isEnabled());
        click(tab.resizeButton(ResizeMode::LongSide));
        QVERIFY(tab.longSideEntry()->isEnabled());
        QVERIFY(!tab.widthEntry()->isEnabled() && !tab.pctEntry()->isEnabled());
        QVERIFY(!tab.resizeButton(ResizeMode::None)->isChecked());
        click(tab.resizeButton(ResizeMode::Width));
        QVERIFY(!tab.longSideEntry()->isEnabled());
        QVERIFY(!tab.resizeButton(ResizeMode::LongSide)->isChecked());
        click(tab.resizeButton(ResizeMode::LongSide));

        const QString src = t.path(QStringLiteral("IMG_0007.jpg"));
        QVERIFY(makePhoto(src, 300, 400));
        tab.longSideEntry()->setText(QStringLiteral("200"));
        runSingle(tab, src);
        QCOMPARE(sizeOf(t.path(QStringLiteral("IMG_0007_converted.jpg"))), QSize(150, 200));
    }

    // The two metadata boxes can't both be ticked, and "Remove location only" reaches the job:
    // the position goes, the date and the camera stay.
    void photosMetadataBoxesExcludeEachOther()
    {
        TabHarness<PhotosTab> t;
        PhotosTab &tab = *t.tab;
        QCOMPARE(tab.locationCheck()->text(),
                 QStringLiteral("Remove location only (keeps date and camera)"));
        QVERIFY(!tab.stripCheck()->isChecked() && !tab.locationCheck()->isChecked());
        click(tab.stripCheck());
        click(tab.locationCheck());
        QVERIFY(tab.locationCheck()->isChecked() && !tab.stripCheck()->isChecked());
        click(tab.stripCheck());
        QVERIFY(tab.stripCheck()->isChecked() && !tab.locationCheck()->isChecked());
        // Unticking one ticks nothing else.
        click(tab.stripCheck());
        QVERIFY(!tab.stripCheck()->isChecked() && !tab.locationCheck()->isChecked());
        click(tab.locationCheck());

        Picture picture;
        picture.cameraTags = true;
        const QString src = t.path(QStringLiteral("IMG_0008.jpg"));
        writePicture(src, QStringLiteral("JPEG"), picture);
        runSingle(tab, src);
        const QString out = t.path(QStringLiteral("IMG_0008_converted.jpg"));
        const vips::VImage img = vips::VImage::new_from_file(QFile::encodeName(out).constData());
        QVERIFY(img.get_typeof("exif-ifd2-DateTimeOriginal") != 0);
        QVERIFY(img.get_typeof("exif-ifd0-Make") != 0);
        QCOMPARE(img.get_typeof("exif-ifd3-GPSLatitude"), GType(0));
    }

    // Nonsense typed during a batch fails the photos not yet started, one by one, not the tab.
    // The photos that start at once, side by side, have their options already.
    void photosEntrySpoiltDuringABatch()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        const int atOnce = photoThreads();
        for (int i = 0; i <= atOnce; ++i)
            QVERIFY(makePhoto(in + QStringLiteral("/%1.jpg").arg(char('a' + i)), 64, 48));
        const QString last = QStringLiteral("%1.jpg").arg(char('a' + atOnce));
        click(t.tab->resizeButton(ResizeMode::Width));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        whenFirstJobStarts(*t.tab, [&] { t.tab->widthEntry()->setText(QStringLiteral("wide")); });
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
        const QString log = t.log();
        const QString tail = log.mid(log.indexOf(QStringLiteral("▶  ") + last));
        QVERIFY2(tail.endsWith(QStringLiteral("\n\n  ❌  Error: Max width (px): \"wide\" is not a "
                                              "whole number of pixels above 0. Please enter a "
                                              "number such as 1920.\n\n  ❌  Failed: %1\n\n")
                                   .arg(last)),
                 qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("❌  Failed")), 1);
        for (int i = 0; i < atOnce; ++i)
            QVERIFY(QFile::exists(in + QStringLiteral("/%1_converted.jpg").arg(char('a' + i))));
        QVERIFY(!QFile::exists(in + u'/' + fileStem(last) + QStringLiteral("_converted.jpg")));
        QCOMPARE(tempFiles(in), QStringList());
    }

    // A folder of photos with a shared stem, broken ones, a RAW file, an iPhone photo and things
    // that aren't photos: every photo gets a result, each broken one after its error line.
    void photosBatchOfAFolder()
    {
        QVERIFY(QFile::exists(CR2));
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(makePhoto(in + QStringLiteral("/a.jpg"), 64, 48));
        QVERIFY(makePhoto(in + QStringLiteral("/a.png"), 64, 48));
        QVERIFY(makePhoto(in + QStringLiteral("/.jpg"), 64, 48));
        writeFile(in + QStringLiteral("/broken.jpg"),
                  readFile(in + QStringLiteral("/a.jpg")).left(300));
        writeFile(in + QStringLiteral("/notes.txt"), "not a photo");
        QVERIFY(QFile::link(CR2, in + QStringLiteral("/IMG_5952.CR2")));
        QVERIFY(makePhoto(in + QStringLiteral("/IMG_0100.HEIC"), 64, 48));
        writeFile(in + QStringLiteral("/broken.heic"),
                  readFile(in + QStringLiteral("/IMG_0100.HEIC")).left(400));
        t.tab->outputPicker()->set(QStringLiteral("out"));
        t.tab->formatBox()->setCurrentText(QStringLiteral("PNG"));
        runBatch(*t.tab, in);

        const QString log = t.log();
        const QString out = in + QStringLiteral("/out/");
        QVERIFY2(log.contains(QStringLiteral("  ❌  Error: ")), qPrintable(log));
        for (const QString &broken : {QStringLiteral("broken.heic"), QStringLiteral("broken.jpg")}) {
            const qsizetype started = log.indexOf(QStringLiteral("▶  ") + broken);
            const qsizetype failed = log.indexOf(QStringLiteral("  ❌  Failed: ") + broken + u'\n');
            QVERIFY2(started >= 0 && failed > started, qPrintable(log));
            QVERIFY2(log.mid(started, failed - started).contains(QStringLiteral("  ❌  Error: ")),
                     qPrintable(log));
        }
        QVERIFY(log.contains(QStringLiteral("  ✅  Done: IMG_5952.CR2\n")));
        QVERIFY(log.contains(QStringLiteral("  ✅  Done: IMG_0100.HEIC\n")));
        QVERIFY(!log.contains(QStringLiteral("notes.txt")));
        QVERIFY(!log.contains(QStringLiteral("▶  .jpg")));
        QVERIFY(log.contains(QStringLiteral("a_converted (2).png")));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({QStringLiteral("IMG_0100_converted.png"),
                              QStringLiteral("IMG_5952_converted.png"),
                              QStringLiteral("a_converted (2).png"),
                              QStringLiteral("a_converted.png")}));
        QCOMPARE(loaderOf(out + QStringLiteral("a_converted.png")), QStringLiteral("pngload"));
        QCOMPARE(sizeOf(out + QStringLiteral("IMG_5952_converted.png")).width(), 3522);
        QCOMPARE(sizeOf(out + QStringLiteral("IMG_0100_converted.png")), QSize(64, 48));
    }

    // A pipe or a device named like a photo fails at once; the photos around it go through.
    void photosOnlyReadsRegularFiles()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(makePhoto(in + QStringLiteral("/c.jpg"), 64, 48));
        QCOMPARE(::mkfifo(QFile::encodeName(in + QStringLiteral("/a.jpg")).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), in + QStringLiteral("/b.png")));
        runBatch(*t.tab, in);
        const QString log = t.log();
        QVERIFY2(log.contains(
                     QStringLiteral("⚠  a.jpg: not read: it is a pipe, not a regular file.")),
                 qPrintable(log));
        QVERIFY(log.contains(
            QStringLiteral("⚠  b.png: not read: it is a device, not a regular file.")));
        QVERIFY(log.contains(QStringLiteral("  ✅  Done: c.jpg\n")));
        QCOMPARE(outcomeCounts(t.tab->jobStatus()->label()->text()),
                 QStringLiteral("1 file done, 2 failed"));
    }

    // A three-level photo tree goes through with its folders repeated below the output folder
    // (which lies inside the tree), photos side by side; a second run skips every one.
    void photosTreeMirroredThenSkipped()
    {
        TabHarness<PhotosTab> t;
        const QString root = t.path(QStringLiteral("Holiday"));
        for (const char *name : {"top.jpg",
                                 "2024/a.png",
                                 "2024/Summer/Day 1/IMG_1.jpg",
                                 "2024/Summer/Day 1/IMG_2.jpg",
                                 "2024/Summer/Day 2/IMG_1.jpg",
                                 ".cache/thumb.jpg"}) {
            const QString path = root + u'/' + QString::fromUtf8(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(makePhoto(path, 64, 48));
        }
        const QMap<QString, QDateTime> sources = treeFiles(root);
        t.tab->outputPicker()->set(QStringLiteral("out"));
        t.tab->subfoldersCheck()->setChecked(true);
        runBatch(*t.tab, root);
        QCOMPARE(outcomeCounts(t.tab->jobStatus()->label()->text()), QStringLiteral("5 files done"));
        QMap<QString, QDateTime> written = treeFiles(root);
        for (const char *name : {"out/top_converted.jpg",
                                 "out/2024/a_converted.jpg",
                                 "out/2024/Summer/Day 1/IMG_1_converted.jpg",
                                 "out/2024/Summer/Day 1/IMG_2_converted.jpg",
                                 "out/2024/Summer/Day 2/IMG_1_converted.jpg"}) {
            QCOMPARE(sizeOf(root + u'/' + QString::fromUtf8(name)), QSize(64, 48));
            QVERIFY(written.remove(QString::fromUtf8(name)));
        }
        QCOMPARE(written, sources);

        const QMap<QString, QDateTime> afterFirst = treeFiles(root);
        t.tab->skipDoneCheck()->setChecked(true);
        runBatch(*t.tab, root);
        QCOMPARE(treeFiles(root), afterFirst);
        QCOMPARE(t.log().count(QStringLiteral("⏭  Skipped ")), 5);
        QVERIFY2(t.log().contains(QStringLiteral("⏭  Skipped 2024/Summer/Day 2/IMG_1.jpg — "
                                                 "already done as IMG_1_converted.jpg\n")),
                 qPrintable(t.log()));
        QCOMPARE(t.tab->jobStatus()->label()->text(), QStringLiteral("0 done, 5 skipped"));
    }

    // An output counts as done only when it was made with the settings the tab has now: a
    // changed long side or quality makes every output again.
    void skipDoneFollowsTheSettings_data()
    {
        QTest::addColumn<Shaping>("shaping");
        QTest::newRow("Photos, long side") << Shaping::PhotosLongSide;
        QTest::newRow("Compress, CRF") << Shaping::CompressCrf;
    }
    void skipDoneFollowsTheSettings()
    {
        QFETCH(Shaping, shaping);
        QTemporaryDir cache;
        const ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())}};
        if (shaping == Shaping::PhotosLongSide) {
            TabHarness<PhotosTab> t;
            const QString in = t.path(QStringLiteral("in"));
            QVERIFY(QDir().mkpath(in));
            for (const char *name : {"a.jpg", "b.jpg"})
                QVERIFY(makePhoto(in + u'/' + QString::fromUtf8(name), 2400, 1200));
            t.tab->resizeButton(ResizeMode::LongSide)->setChecked(true);
            t.tab->longSideEntry()->setText(QStringLiteral("2048"));
            skipDoneAcrossAChange(*t.tab, in, 2, [&] {
                QCOMPARE(sizeOf(in + QStringLiteral("/a_converted.jpg")).width(), 2048);
                t.tab->longSideEntry()->setText(QStringLiteral("1024"));
            });
            QCOMPARE(sizeOf(in + QStringLiteral("/a_converted.jpg")).width(), 1024);
            QCOMPARE(sizeOf(in + QStringLiteral("/b_converted.jpg")).width(), 1024);
        } else {
            TabHarness<CompressTab> t;
            const QString in = t.path(QStringLiteral("in"));
            QVERIFY(QDir().mkpath(in));
            for (const char *name : {"a.mp4", "b.mp4"})
                QVERIFY(makeClip(in + u'/' + QString::fromUtf8(name)));
            t.tab->presetBox()->setCurrentText(QStringLiteral("ultrafast"));
            t.tab->crfSlider()->setValue(23);
            skipDoneAcrossAChange(*t.tab, in, 2, [&] { t.tab->crfSlider()->setValue(40); });
        }
    }

    // Sources added between runs shift the rename numbers: an output counts as done only for
    // the source that made it, even when every source has the same date.
    void photosSkipDoneWithRenameNumbers()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000);
        const auto add = [&](const char *name, int width) {
            const QString path = in + u'/' + QString::fromUtf8(name);
            QVERIFY(makePhoto(path, width, 30));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite)
                    && file.setFileTime(date, QFileDevice::FileModificationTime));
        };
        add("b.jpg", 41);
        add("d.jpg", 43);
        add("f.jpg", 44);
        t.tab->renameCheck()->setChecked(true);
        t.tab->baseEntry()->setText(QStringLiteral("IMG_"));
        t.tab->startNumberEntry()->setText(QStringLiteral("1"));
        t.tab->skipDoneCheck()->setChecked(true);
        runBatch(*t.tab, in);
        add("c.jpg", 42);
        runBatch(*t.tab, in);
        QVERIFY2(t.log().contains(QStringLiteral("⏭  Skipped b.jpg — already done as IMG_001.jpg")),
                 qPrintable(t.log()));
        QCOMPARE(t.log().count(QStringLiteral("⏭  Skipped ")), 1);
        int width = 41;
        for (const char *name : {"IMG_001.jpg", "IMG_002.jpg", "IMG_003.jpg", "IMG_004.jpg"})
            QCOMPARE(sizeOf(in + u'/' + QString::fromUtf8(name)).width(), width++);
    }

    // Sources of one stem beside each other, outputs beside them: the numbered outputs are
    // never taken for sources, and every later run skips all three.
    void photosSkipDoneWithOneStemTwice()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(makePhoto(in + QStringLiteral("/a.jpg"), 40, 30));
        QVERIFY(makePhoto(in + QStringLiteral("/a.png"), 40, 30));
        QVERIFY(makePhoto(in + QStringLiteral("/a.heic"), 40, 30));
        t.tab->skipDoneCheck()->setChecked(true);
        const QStringList expected{"a.heic",
                                   "a.jpg",
                                   "a.png",
                                   "a_converted (2).jpg",
                                   "a_converted (3).jpg",
                                   "a_converted.jpg"};
        for (int run = 0; run < 3; ++run) {
            runBatch(*t.tab, in);
            QCOMPARE(QDir(in).entryList(QDir::Files, QDir::Name), expected);
            if (run > 0)
                QCOMPARE(t.tab->jobStatus()->label()->text(), QStringLiteral("0 done, 3 skipped"));
        }
    }

    // An output folder with ".." after a symlinked folder: the kernel's folder is the one
    // written to, and a file of the output's name where the text alone would lead stays.
    void photosOutputFolderPastASymlink()
    {
        TabHarness<PhotosTab> t;
        const QString real = t.path(QStringLiteral("data/Pictures"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("home/converted"))));
        QVERIFY(QFile::link(real, t.path(QStringLiteral("home/Pictures"))));
        QVERIFY(makePhoto(real + QStringLiteral("/a.jpg"), 40, 30));
        const QString bystander = t.path(QStringLiteral("home/converted/a_converted.jpg"));
        writeFile(bystander, "not an output");
        t.tab->outputPicker()->set(QStringLiteral("../converted"));
        runBatch(*t.tab, t.path(QStringLiteral("home/Pictures")));
        const QString out = t.path(QStringLiteral("data/converted/a_converted.jpg"));
        QVERIFY2(t.log().contains(out), qPrintable(t.log()));
        QCOMPARE(sizeOf(out), QSize(40, 30));
        QCOMPARE(readFile(bystander), QByteArray("not an output"));
        for (const QString &folder :
             {t.path(QStringLiteral("data/converted")), t.path(QStringLiteral("home/converted"))})
            QCOMPARE(QDir(folder).entryList({QStringLiteral(".kettlereel-*")},
                                            QDir::Files | QDir::Hidden),
                     QStringList());
        QCOMPARE(outcomeCounts(t.tab->jobStatus()->label()->text()), QStringLiteral("1 file done"));
    }

    // The window closing over long conversions (441 MP each, side by side) stops them: the tab
    // is gone at once, its conversions with it, and no hidden file is left behind.
    void photosStopWhenTheTabGoes()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        const QByteArray first = QFile::encodeName(in + QStringLiteral("/a.jpg"));
        vips::VImage::black(21000, 21000, vips::VImage::option()->set("bands", 3))
            .jpegsave(first.constData());
        QVERIFY(QFile::copy(in + QStringLiteral("/a.jpg"), in + QStringLiteral("/b.jpg")));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        click(t.tab->startButton());
        QTRY_COMPARE(QDir(in)
                         .entryList({QStringLiteral(".kettlereel-*")}, QDir::Files | QDir::Hidden)
                         .size(),
                     std::min(2, photoThreads()));
        QTest::qWait(300);
        t.tab.reset();
        QCOMPARE(QDir(in).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"a.jpg", "b.jpg"}));
    }

    // What a folder scan takes, the file dialogs of both photo tabs offer too.
    void photoFileTypesCoverEveryInput()
    {
        for (MediaKind kind : {MediaKind::Photo, MediaKind::ConvertPhoto}) {
            const QStringList patterns = mediaFileTypes(kind).first().second.split(u' ');
            for (const QString &suffix : mediaExtensions(MediaKind::Photo))
                QVERIFY2(patterns.contains(u'*' + suffix), qPrintable(suffix));
        }
    }

    // Numbers follow the sources' order, whichever photo ends first; a format chosen during the
    // batch applies to the photos not yet started.
    void photosRenameNumberingAndFormatChangeDuringABatch()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        const int atOnce = photoThreads();
        QStringList expected;
        for (int i = 0; i < atOnce + 2; ++i) {
            QVERIFY(makePhoto(in + QStringLiteral("/%1.jpg").arg(char('k' + i)), 32, 24));
            expected << QStringLiteral("Holiday%1%2")
                            .arg(7 + i, 3, 10, QLatin1Char('0'))
                            .arg(i < atOnce ? ".jpg" : ".tiff");
        }
        t.tab->renameCheck()->setChecked(true);
        t.tab->baseEntry()->setText(QStringLiteral("Holiday"));
        t.tab->startNumberEntry()->setText(QStringLiteral("7"));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        // The photos that start at once have their options already; the others take the new
        // format.
        whenFirstJobStarts(*t.tab,
                           [&] { t.tab->formatBox()->setCurrentText(QStringLiteral("TIFF")); });
        click(t.tab->startButton());
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 30000);
        QCOMPARE(QDir(in).entryList({QStringLiteral("Holiday*")}, QDir::Files, QDir::Name),
                 expected);
        QCOMPARE(loaderOf(in + u'/' + expected.last()), QStringLiteral("tiffload"));
        // The log tells the photos in order, each with its own number.
        const QString log = t.log();
        qsizetype at = 0;
        for (int i = 0; i < atOnce + 2; ++i) {
            at = log.indexOf(QStringLiteral("▶  %1.jpg\n").arg(char('k' + i)), at);
            QVERIFY2(at >= 0, qPrintable(log));
            QVERIFY2(log.mid(at).section(u'\n', 1, 1).endsWith(expected.at(i)), qPrintable(log));
        }
    }

    // The conversion under way runs to its end after Cancel; nothing further starts.
    void photosCancelDuringAConversion()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(makePhoto(in + QStringLiteral("/a.jpg"), 1200, 900));
        QVERIFY(makePhoto(in + QStringLiteral("/b.jpg"), 1200, 900));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        whenFirstJobStarts(*t.tab, [&] {
            click(t.tab->cancelButton());
            QVERIFY(isIdle(*t.tab));
        });
        click(t.tab->startButton());
        QTRY_VERIFY(t.log().contains(QStringLiteral("Done: a.jpg")));
        QCOMPARE(t.log(),
                 QStringLiteral(
                     "\n▶  a.jpg\n   → %1/a_converted.jpg\n\n\n⛔  Cancelled by user.\n\n")
                         .arg(in)
                     + doneLines(QStringLiteral("  ✅  Done: a.jpg\n"),
                                 in + QStringLiteral("/a.jpg"),
                                 in + QStringLiteral("/a_converted.jpg"))
                     + u'\n');
        // b may have started beside a: it is dropped, and what it wrote goes.
        QTRY_COMPARE(tempFiles(in), QStringList());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(in + QStringLiteral("/b_converted.jpg")));
        QCOMPARE(tempFiles(in), QStringList());
        QCOMPARE(t.statuses.last(), QStringLiteral("Cancelled."));
        // The photo under way was finished, not stopped.
        QVERIFY(t.tab->jobStatus()->label()->text().startsWith(QStringLiteral("1 file done")));
        QVERIFY(isIdle(*t.tab));
    }

    // A tab closed during a conversion: the job ends on its own and leaves no file behind.
    void photosClosedDuringAConversion()
    {
        TabHarness<PhotosTab> t;
        QVERIFY(makePhoto(t.path(QStringLiteral("a.jpg")), 2000, 1500));
        t.tab->filePicker()->set(t.path(QStringLiteral("a.jpg")));
        click(t.tab->startButton());
        QCOMPARE(tempFiles(t.dir.path()).size(), 1);
        // The tab's runner waits for the conversion as it goes.
        t.tab.reset();
        QCOMPARE(tempFiles(t.dir.path()), QStringList());
        QVERIFY(!QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
    }

    void photosWithoutTheRawDecoder()
    {
        LibrariesAs libraries(false, true);
        TabHarness<ConvertTab> convert;
        click(convert.tab->ftypeButton(ConvertTab::FileType::Photo));
        QVERIFY(convert.tab->dependencyWarning()->text().contains(QStringLiteral("LibRaw")));
        QVERIFY(!convert.tab->dependencyWarning()->text().contains(QStringLiteral("libvips")));

        TabHarness<PhotosTab> t;
        QVERIFY(t.log().startsWith(
            QStringLiteral("⚠️  Missing libraries — install then restart:\n\n")));
        QVERIFY(t.log().contains(QStringLiteral("      LibRaw")));
        QVERIFY(!t.log().contains(QStringLiteral("libvips")));

        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(QFile::link(CR2, in + QStringLiteral("/DSC_0001.NEF")));
        QVERIFY(makePhoto(in + QStringLiteral("/b.jpg"), 32, 24));
        runBatch(*t.tab, in);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("  ❌  Error: LibRaw (the RAW decoder) is not "
                                             "installed, so RAW files cannot be opened.\n\n"
                                             "  ❌  Failed: DSC_0001.NEF\n")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("  ✅  Done: b.jpg\n")));
    }

    void withoutTheImageLibraryPhotoWorkDoesNotStart()
    {
        LibrariesAs libraries(true, false);
        BoxRecorder boxes;
        TabHarness<PhotosTab> photos;
        QVERIFY(photos.log().contains(QStringLiteral("      libvips")));
        QVERIFY(makePhoto(photos.path(QStringLiteral("a.jpg")), 32, 24));
        photos.tab->filePicker()->set(photos.path(QStringLiteral("a.jpg")));
        click(photos.tab->startButton());

        TabHarness<ConvertTab> convert;
        QVERIFY(convert.tab->dependencyWarning()->isHidden());
        click(convert.tab->ftypeButton(ConvertTab::FileType::Photo));
        QVERIFY(!convert.tab->dependencyWarning()->isHidden());
        QVERIFY(convert.tab->dependencyWarning()->text().contains(QStringLiteral("libvips")));
        convert.tab->filePicker()->set(photos.path(QStringLiteral("a.jpg")));
        click(convert.tab->startButton());

        QCOMPARE(boxes.boxes.size(), 2);
        for (const BoxRecorder::Box &box : boxes.boxes) {
            QCOMPARE(box.kind, BoxKind::Error);
            QCOMPARE(box.title, QStringLiteral("Missing library"));
            QVERIFY(box.text.contains(QStringLiteral("\n\n")));
        }
        QVERIFY(isIdle(*photos.tab) && isIdle(*convert.tab));
        QVERIFY(!QFile::exists(photos.path(QStringLiteral("a_converted.jpg"))));
    }

    // ---- Convert

    void convertFileTypeSwitchKeepsEveryValue()
    {
        TabHarness<ConvertTab> t;
        ConvertTab &tab = *t.tab;
        QVERIFY(!tab.videoFormatRow()->isHidden());
        QVERIFY(tab.photoFormatRow()->isHidden() && tab.qualityRow()->isHidden());
        QVERIFY(tab.dependencyWarning()->isHidden());
        QCOMPARE(tab.videoFormatBox()->currentText(), QStringLiteral("MP4  (H.264 + AAC)"));
        QCOMPARE(tab.filePicker()->filetypes().first().first, QStringLiteral("Video files"));

        tab.videoFormatBox()->setCurrentIndex(2);
        tab.filePicker()->set(QStringLiteral("/photos/x.nef"));
        click(tab.ftypeButton(ConvertTab::FileType::Photo));
        QVERIFY(tab.videoFormatRow()->isHidden());
        QVERIFY(!tab.photoFormatRow()->isHidden() && !tab.noteLabel()->isHidden());
        QCOMPARE(tab.photoFormatBox()->currentText(), QStringLiteral("JPEG"));
        QVERIFY(tab.qualitySlider()->isEnabled());
        QCOMPARE(tab.filePicker()->filetypes().first().first, QStringLiteral("Photo & RAW files"));
        tab.photoFormatBox()->setCurrentText(QStringLiteral("TIFF"));
        QVERIFY(!tab.qualitySlider()->isEnabled());
        QCOMPARE(tab.noteLabel()->text(),
                 QStringLiteral("Lossless. Very large files. Use for archiving or print work."));

        click(tab.ftypeButton(ConvertTab::FileType::Video));
        click(tab.ftypeButton(ConvertTab::FileType::Photo));
        QCOMPARE(tab.photoFormatBox()->currentText(), QStringLiteral("TIFF"));
        QVERIFY(!tab.qualitySlider()->isEnabled());
        click(tab.ftypeButton(ConvertTab::FileType::Video));
        QCOMPARE(tab.videoFormatBox()->currentIndex(), 2);
        QCOMPARE(tab.filePicker()->get(), QStringLiteral("/photos/x.nef"));
    }

    void convertVideoArgumentLists_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("middle");
        QTest::newRow("mp4 aac") << 0 << "holiday_converted.mp4"
                                 << QStringList{"-c:v", "libx264", "-c:a", "aac"};
        QTest::newRow("mp4 pcm") << 1 << "holiday_converted.mp4"
                                 << QStringList{"-c:v", "libx264", "-c:a", "pcm_s16le"};
        QTest::newRow("mkv") << 2 << "holiday_converted.mkv" << QStringList{"-c", "copy"};
        QTest::newRow("mov") << 3 << "holiday_converted.mov" << QStringList{"-c", "copy"};
        QTest::newRow("avi") << 4 << "holiday_converted.avi"
                             << QStringList{"-c:v", "libxvid", "-c:a", "libmp3lame"};
        QTest::newRow("webm") << 5 << "holiday_converted.webm"
                              << QStringList{"-c:v", "libvpx-vp9", "-c:a", "libopus"};
    }
    void convertVideoArgumentLists()
    {
        QFETCH(int, format);
        QFETCH(QString, out);
        QFETCH(QStringList, middle);
        TabHarness<ConvertTab> t;
        t.tab->videoFormatBox()->setCurrentIndex(format);
        QCOMPARE(t.tab->jobArgs(QStringLiteral("/v/holiday.MOV"), QStringLiteral("/o/") + out),
                 QStringList({"-y", "-i", "/v/holiday.MOV"}) + middle
                     + (out.endsWith(QStringLiteral(".mp4")) || out.endsWith(QStringLiteral(".mov"))
                            ? QUICKTIME_TAG_OPTIONS
                            : SOURCE_TAG_OPTIONS)
                     + QStringList{QStringLiteral("/o/") + out});
        QCOMPARE(t.tab->outputName(QStringLiteral("/v/holiday.MOV")), out);
    }

    // Real ffmpeg; a relative output folder lies under the working folder. Switching the file
    // type during the batch changes nothing for it.
    void convertVideoBatch()
    {
        TabHarness<ConvertTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(makeClip(in + QStringLiteral("/holiday.MOV")));
        QVERIFY(makeClip(in + QStringLiteral("/party.mp4")));
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(t.dir.path());
        t.tab->outputPicker()->set(QStringLiteral("exports"));
        t.tab->videoFormatBox()->setCurrentText(QStringLiteral("MKV  (copy streams)"));
        t.tab->modeButton(SourceMode::Batch)->setChecked(true);
        t.tab->folderPicker()->set(in);
        click(t.tab->startButton());
        click(t.tab->ftypeButton(ConvertTab::FileType::Photo));
        QTRY_VERIFY_WITH_TIMEOUT(isIdle(*t.tab), 60000);
        QDir::setCurrent(oldCwd);

        const QString log = t.log();
        QVERIFY2(log.startsWith(
                     QStringLiteral("\n▶  holiday.MOV  →  exports/holiday_converted.mkv\n")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("\n✅  holiday.MOV\n")));
        QVERIFY(log.contains(QStringLiteral("\n✅  party.mp4\n")));
        const QString exports = t.path(QStringLiteral("exports/"));
        QCOMPARE(stream(probe(exports + QStringLiteral("party_converted.mkv")), "video")
                     .value("codec_name")
                     .toString(),
                 QStringLiteral("h264"));
        QCOMPARE(probe(exports + QStringLiteral("holiday_converted.mkv"))
                     .value("format")
                     .toObject()
                     .value("format_name")
                     .toString(),
                 QStringLiteral("matroska,webm"));
        QCOMPARE(t.statuses.last(), QStringLiteral("✅  Conversion complete."));
    }

    // A stream copy is as big as its source: one that won't fit is refused before it starts.
    // A stream copy can't turn the picture, and MKV can't keep the flag that turns it: the log
    // says so before the copy of a portrait phone clip, and names the choice that keeps it.
    void convertCopyOfATurnedClip_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("note");
        const QString sideways = QStringLiteral(
            "⚠  This clip is recorded turned, with a flag that MKV can't keep in a stream copy: "
            "the copy will play sideways. “MOV  (copy streams)” keeps it upright.\n");
        QTest::newRow("portrait to MKV") << 270 << "MKV  (copy streams)" << sideways;
        QTest::newRow("portrait to MOV") << 270 << "MOV  (copy streams)" << QString();
        QTest::newRow("landscape to MKV") << 0 << "MKV  (copy streams)" << QString();
    }

    void convertCopyOfATurnedClip()
    {
        QFETCH(int, rotate);
        QFETCH(QString, format);
        QFETCH(QString, note);
        TabHarness<ConvertTab> t;
        PhoneClip phone;
        phone.rotate = rotate;
        const QString clip = t.path(QStringLiteral("phone.mp4"));
        QVERIFY(makePhoneClip(clip, phone));
        t.tab->videoFormatBox()->setCurrentText(format);
        runSingle(*t.tab, clip);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("\n✅  phone.mp4\n")), qPrintable(log));
        if (note.isEmpty())
            QVERIFY2(!log.contains(QStringLiteral("⚠")), qPrintable(log));
        else
            QVERIFY2(log.contains(QStringLiteral("_converted.mkv\n\n") + note), qPrintable(log));
    }

    void convertCopyNeedsRoom_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("checked");
        QTest::newRow("MKV copy") << "MKV  (copy streams)" << true;
        QTest::newRow("MOV copy") << "MOV  (copy streams)" << true;
        QTest::newRow("re-encoded: size not known") << "MP4  (H.264 + AAC)" << false;
    }
    void convertCopyNeedsRoom()
    {
        QFETCH(QString, format);
        QFETCH(bool, checked);
        TabHarness<ConvertTab> t;
        BoxRecorder boxes;
        const QString source = t.path(QStringLiteral("party.mp4"));
        QVERIFY(makeClip(source));
        t.tab->videoFormatBox()->setCurrentText(format);
        {
            ScopedFreeBytes tight([](const QString &) { return qint64(1000); });
            runSingle(*t.tab, source);
        }
        if (!checked) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY2(t.log().endsWith(doneLines(QStringLiteral("\n✅  party.mp4\n"),
                                                source,
                                                t.path(QStringLiteral("party_converted.mp4")))
                                      + u'\n'),
                     qPrintable(t.log()));
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes.first().text.contains(
                     QStringLiteral("needs about %1,").arg(sizeText(QFileInfo(source).size()))),
                 qPrintable(boxes.boxes.first().text));
        QVERIFY(t.log().isEmpty());
        QCOMPARE(QDir(t.dir.path()).entryList({QStringLiteral("party_converted.*")}), QStringList());
    }

    // The CR2 in Photo mode: never resized, whatever the Photos tab says.
    void convertPhotoFromRaw()
    {
        TabHarness<ConvertTab> t;
        TabHarness<PhotosTab> photos;
        click(photos.tab->resizeButton(ResizeMode::Pct));
        photos.tab->stripCheck()->setChecked(true);
        QVERIFY(QFile::link(CR2, t.path(QStringLiteral("DSC_0001.CR2"))));
        click(t.tab->ftypeButton(ConvertTab::FileType::Photo));
        runSingle(*t.tab, t.path(QStringLiteral("DSC_0001.CR2")));
        const QString out = t.path(QStringLiteral("DSC_0001_converted.jpg"));
        QCOMPARE(t.log(),
                 QStringLiteral("\n▶  DSC_0001.CR2  →  %1\n\n").arg(out)
                     + doneLines(QStringLiteral("\n✅  DSC_0001.CR2\n"),
                                 t.path(QStringLiteral("DSC_0001.CR2")),
                                 out)
                     + u'\n');
        QCOMPARE(sizeOf(out), QSize(3522, 2348));
        QCOMPARE(t.statuses.last(), QStringLiteral("✅  Conversion complete."));
    }
};

QTEST_MAIN(TestPhotoTabs)
#include "tst_photo_tabs.moc"
