// The Photos and Convert tabs end to end through their widgets: real photos made here with
// libvips, the Canon CR2 of Debian's rawtran-doc, and real ffmpeg for Convert's video mode.

#include "photo_fixtures.h" // before Qt: glib's headers use a name that Qt makes a macro

#include "tab_support.h"
#include "tabs/convert_tab.h"
#include "tabs/photos_tab.h"

#include <QComboBox>
#include <QSlider>

// The tests link to this sample under other names instead of copying it. Its decoded size is 3522
// × 2348, which two tests below compare against.
static const QString CR2 = QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");

// A w × h picture, written as JPEG, PNG or HEIC by the name's ending.
static bool make_photo(const QString &path, int w, int h)
{
    // Width and height are set here; the other fields of Picture keep their defaults.
    Picture picture;
    picture.width = w;
    picture.height = h;
    const QString suffix = name_suffix(path);
    try {
        // Any ending other than .png and .heic falls through to JPEG, so a name with an unlisted
        // ending would hold JPEG data.
        write_picture(path,
                      suffix == u".png"    ? QStringLiteral("PNG")
                      : suffix == u".heic" ? QStringLiteral("HEIC")
                                           : QStringLiteral("JPEG"),
                      picture);
        return true;
    } catch (const vips::VError &e) {
        // The libvips error is printed and turned into false, so the QVERIFY around the call fails
        // that one test instead of letting the exception leave a test slot.
        qWarning() << e.what();
        return false;
    }
}

// Reads the size from the written file itself, not from what the tab reported. A file that libvips
// cannot open throws here, so call it on outputs that should exist.
static QSize size_of(const QString &path)
{
    const vips::VImage img = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    return {img.width(), img.height()};
}

// libvips picks a loader by looking at the content of a file and records its name as
// "vips-loader". That makes this a test of the real format: JPEG data in a file named .png would
// not give "pngload".
static QString loader_of(const QString &path)
{
    const vips::VImage img = vips::VImage::new_from_file(QFile::encodeName(path).constData());
    return QString::fromUtf8(img.get_string("vips-loader"));
}

// Restores both libraries whatever a test pretended.
struct LibrariesAs
{
    // The order is raw, then image. Construct it before the tabs, because a new PhotosTab already
    // writes its missing-library text to the log; being declared first, it also outlives them at
    // the end of the test.
    explicit LibrariesAs(bool raw, bool image)
    {
        PhotoLibraries libraries;
        libraries.raw = raw;
        libraries.image = image;
        set_photo_libraries(libraries);
    }
    // Goes back to a default PhotoLibraries, not to the values found at construction, so two of
    // these must not be nested.
    ~LibrariesAs() { set_photo_libraries(PhotoLibraries()); }
};

// Runs a whole folder through either tab and comes back once the tab is idle. Tests that must act
// in the middle of a batch do these steps themselves instead.
static void run_batch(BatchTab &tab, const QString &folder)
{
    tab.mode_button(SourceMode::Batch)->setChecked(true);
    tab.folder_picker()->set(folder);
    click(tab.start_button());
    // On a timeout the macro returns from this helper and not from the test that called it: the
    // failure is recorded, but the caller's own checks still run.
    QTRY_VERIFY_WITH_TIMEOUT(is_idle(tab), 60000);
}

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for its namesake. The tests build their own tabs and folders, so what they share is
// process-wide: libvips, the library flags and the working folder.
class TestPhotoTabs : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, as libvips must be initialised before pictures are written
    // or opened. vips_init returns 0 on success.
    void initTestCase() { QVERIFY(vips_init("tst_photo_tabs") == 0); }

    // ---- Photos

    void photos_form_follows_format_and_resize_mode()
    {
        TabHarness<PhotosTab> t;
        PhotosTab &tab = *t.tab;
        QCOMPARE(tab.format_box()->currentText(), QStringLiteral("JPEG"));
        QCOMPARE(tab.note_label()->text(), FORMAT_NOTES.value(QStringLiteral("JPEG")));
        QCOMPARE(tab.quality_label()->text(), QStringLiteral("85"));
        QVERIFY(!tab.width_entry()->isEnabled() && !tab.pct_entry()->isEnabled());
        // Qt reads a single & in a check box text as a shortcut marker, so the widget's text
        // doubles it. The pairs are folded back before comparing with what the user sees.
        QCOMPARE(tab.strip_check()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral(
                     "Strip EXIF / metadata  (removes GPS & camera info — good for privacy)"));
        // With both libraries present a new tab logs nothing, so the exact log comparisons in
        // other tests start from an empty string.
        QCOMPARE(t.log(), QString());

        // 62 differs from the default 85, so finding it again after the detour through PNG, which
        // disables the slider, proves that the value was kept and not reset.
        tab.quality_slider()->setValue(62);
        QCOMPARE(tab.quality_label()->text(), QStringLiteral("62"));
        tab.format_box()->setCurrentText(QStringLiteral("PNG"));
        QCOMPARE(tab.note_label()->text(),
                 QStringLiteral("Lossless. Larger files. Good for graphics or when quality must "
                                "be perfect."));
        QVERIFY(!tab.quality_slider()->isEnabled());
        tab.format_box()->setCurrentText(QStringLiteral("WebP"));
        QVERIFY(tab.quality_slider()->isEnabled());
        QCOMPARE(tab.quality_slider()->value(), 62);

        // Each resize mode enables its own entry and disables the other. The width entry still
        // holds its 1920 after being disabled again.
        click(tab.resize_button(ResizeMode::width));
        QVERIFY(tab.width_entry()->isEnabled() && !tab.pct_entry()->isEnabled());
        click(tab.resize_button(ResizeMode::pct));
        QVERIFY(!tab.width_entry()->isEnabled() && tab.pct_entry()->isEnabled());
        QCOMPARE(tab.width_entry()->text(), QStringLiteral("1920"));
    }

    void photos_converts_one_photo()
    {
        TabHarness<PhotosTab> t;
        QVERIFY(make_photo(t.path(QStringLiteral("IMG_0042.jpg")), 400, 300));
        click(t.tab->resize_button(ResizeMode::width));
        // The spaces around the number must be tolerated. The photo is 400 × 300, so a width of
        // 200 halves it and the height follows to 150, as compared below.
        t.tab->width_entry()->setText(QStringLiteral(" 200 "));
        // Not read in this mode, so its nonsense does no harm.
        t.tab->pct_entry()->setText(QStringLiteral("abc"));
        run_single(*t.tab, t.path(QStringLiteral("IMG_0042.jpg")));

        const QString out = t.path(QStringLiteral("IMG_0042_converted.jpg"));
        // The whole log is compared, so an extra line or a changed blank line fails the test as
        // much as a missing one.
        QCOMPARE(t.log(),
                 QStringLiteral("\n▶  IMG_0042.jpg\n   → %1\n\n  ✅  Done: IMG_0042.jpg\n\n")
                     .arg(out));
        QCOMPARE(size_of(out), QSize(200, 150));
        QCOMPARE(t.statuses,
                 QStringList({QStringLiteral("Converting: IMG_0042.jpg"),
                              QStringLiteral("✅  All photos converted.")}));
        QCOMPARE(t.tab->resolved_label()->text(), QString());
        // The temporary file used during a conversion must be gone once the result has its final
        // name.
        QCOMPARE(temp_files(t.dir.path()), QStringList());
    }

    void photos_refuses_an_entry_that_is_no_whole_number_data()
    {
        // The mode travels as an int and is cast back to ResizeMode in the test, which spares the
        // enum a metatype registration.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field"); // empty: Start goes ahead
        QTest::newRow("letters in width") << int(ResizeMode::width) << "abc"
                                          << "Max width (px)";
        QTest::newRow("empty width") << int(ResizeMode::width) << ""
                                     << "Max width (px)";
        QTest::newRow("decimal width") << int(ResizeMode::width) << "12.5"
                                       << "Max width (px)";
        QTest::newRow("zero width") << int(ResizeMode::width) << "0"
                                    << "Max width (px)";
        QTest::newRow("negative percent") << int(ResizeMode::pct) << "-5"
                                          << "Percentage (%)";
        QTest::newRow("letters in percent") << int(ResizeMode::pct) << "half"
                                            << "Percentage (%)";
        // In this mode neither entry counts, so "abc" in both must not stop the conversion.
        QTest::newRow("unused entries are not read") << int(ResizeMode::none) << "abc"
                                                     << "";
    }
    void photos_refuses_an_entry_that_is_no_whole_number()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, field);
        BoxRecorder boxes;
        TabHarness<PhotosTab> t;
        QVERIFY(make_photo(t.path(QStringLiteral("a.jpg")), 40, 30));
        click(t.tab->resize_button(ResizeMode(mode)));
        // Both entries get the same text, so the field name at the start of the warning tells
        // which of them was read. With "abc" in width mode it has to be "Max width (px)", although
        // the percentage is just as wrong.
        t.tab->width_entry()->setText(text);
        t.tab->pct_entry()->setText(text);
        t.tab->mode_button(SourceMode::Single)->setChecked(true);
        t.tab->file_picker()->set(t.path(QStringLiteral("a.jpg")));
        click(t.tab->start_button());
        QTRY_VERIFY(is_idle(*t.tab));
        // The row without a field name expects success: no box and a converted file. It returns
        // here because the checks below are for refusals.
        if (field.isEmpty()) {
            QVERIFY(boxes.boxes.isEmpty());
            QVERIFY(QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].kind, BoxKind::Warning);
        QVERIFY2(boxes.boxes[0].text.startsWith(field), qPrintable(boxes.boxes[0].text));
        // An empty log shows that the refusal came before any photo was started, not as a failed
        // conversion.
        QCOMPARE(t.log(), QString());
        QVERIFY(!QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
    }

    // Nonsense typed during a batch fails the photos still to come, one by one, not the tab.
    void photos_entry_spoilt_during_a_batch()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(make_photo(in + QStringLiteral("/a.jpg"), 64, 48));
        QVERIFY(make_photo(in + QStringLiteral("/b.jpg"), 64, 48));
        click(t.tab->resize_button(ResizeMode::width));
        t.tab->mode_button(SourceMode::Batch)->setChecked(true);
        t.tab->folder_picker()->set(in);
        click(t.tab->start_button());
        // Set straight after Start, when a.jpg is already under way with its width of 1920. b.jpg
        // reads the entry when its own turn comes, so a.jpg is still written and b.jpg fails.
        t.tab->width_entry()->setText(QStringLiteral("wide"));
        QTRY_VERIFY_WITH_TIMEOUT(is_idle(*t.tab), 30000);
        QVERIFY(t.log().endsWith(QStringLiteral("\n\n  ❌  Error: Max width (px): \"wide\" is not "
                                                "a whole number of pixels above 0. Please enter "
                                                "a number such as 1920.\n\n  ❌  Failed: "
                                                "b.jpg\n\n")));
        QVERIFY(QFile::exists(in + QStringLiteral("/a_converted.jpg")));
        QCOMPARE(temp_files(in), QStringList());
    }

    // A folder of photos with a shared stem, broken ones, a RAW file, an iPhone photo and things
    // that aren't photos: every photo gets a result, each broken one after its error line.
    void photos_batch_of_a_folder()
    {
        // Checked first because QFile::link can succeed with a missing target, and the test would
        // then fail much later with a less clear message.
        QVERIFY(QFile::exists(CR2));
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        // a.jpg and a.png both want the output a_converted.png, so the second one must become
        // "a_converted (2).png" instead of overwriting the first. The file named just .jpg has no
        // stem and must be left out of the batch.
        QVERIFY(make_photo(in + QStringLiteral("/a.jpg"), 64, 48));
        QVERIFY(make_photo(in + QStringLiteral("/a.png"), 64, 48));
        QVERIFY(make_photo(in + QStringLiteral("/.jpg"), 64, 48));
        // The first 300 bytes keep the start of a real JPEG but not the rest, so the file is taken
        // as a photo and fails only when it is opened or decoded. broken.heic below is cut in the
        // same way.
        write_file(in + QStringLiteral("/broken.jpg"),
                   read_file(in + QStringLiteral("/a.jpg")).left(300));
        write_file(in + QStringLiteral("/notes.txt"), "not a photo");
        QVERIFY(QFile::link(CR2, in + QStringLiteral("/IMG_5952.CR2")));
        QVERIFY(make_photo(in + QStringLiteral("/IMG_0100.HEIC"), 64, 48));
        write_file(in + QStringLiteral("/broken.heic"),
                   read_file(in + QStringLiteral("/IMG_0100.HEIC")).left(400));
        // A relative output folder is taken from the folder of the photos here, so the results are
        // expected in in/out. Compare the video batch below, where it lies under the working
        // folder.
        t.tab->output_picker()->set(QStringLiteral("out"));
        t.tab->format_box()->setCurrentText(QStringLiteral("PNG"));
        run_batch(*t.tab, in);

        const QString log = t.log();
        const QString out = in + QStringLiteral("/out/");
        QVERIFY2(log.contains(QStringLiteral("  ❌  Error: ")), qPrintable(log));
        // For both broken files the order must be start line, error line, failed line. Looking for
        // the error only between the other two keeps one file's error from passing for the
        // other's.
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
        // Six photos go in and two are broken, so four files must come out. Hidden files are
        // listed as well, so a leftover with a leading dot would show. The order is by character
        // code: capitals come before small letters, and the space in "a_converted (2)" before the
        // dot.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({QStringLiteral("IMG_0100_converted.png"),
                              QStringLiteral("IMG_5952_converted.png"),
                              QStringLiteral("a_converted (2).png"),
                              QStringLiteral("a_converted.png")}));
        QCOMPARE(loader_of(out + QStringLiteral("a_converted.png")), QStringLiteral("pngload"));
        // The full width shows that the RAW data was decoded, and not a smaller preview picture
        // from inside the file.
        QCOMPARE(size_of(out + QStringLiteral("IMG_5952_converted.png")).width(), 3522);
        QCOMPARE(size_of(out + QStringLiteral("IMG_0100_converted.png")), QSize(64, 48));
    }

    // What a folder scan takes, the file dialogs of both photo tabs offer too.
    void photo_file_types_cover_every_input()
    {
        // The first entry of the types is the one checked, with its patterns separated by spaces.
        // An input suffix carries its dot, so .png is looked up as *.png.
        for (const FileTypes &types : {PhotosTab::PHOTO_TYPES, ConvertTab::PHOTO_TYPES}) {
            const QStringList patterns = types.first().second.split(u' ');
            for (const QString &suffix : ALL_INPUT)
                QVERIFY2(patterns.contains(u'*' + suffix), qPrintable(suffix));
        }
    }

    void photos_rename_numbering_and_format_change_during_a_batch()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        for (const char *name : {"x.jpg", "y.jpg", "z.jpg"})
            QVERIFY(make_photo(in + u'/' + QLatin1String(name), 32, 24));
        // The numbers count up from 7 in the order of the file names and are padded to three
        // digits: x.jpg becomes Holiday007, y.jpg Holiday008 and z.jpg Holiday009.
        t.tab->rename_check()->setChecked(true);
        t.tab->base_entry()->setText(QStringLiteral("Holiday"));
        t.tab->start_number_entry()->setText(QStringLiteral("7"));
        t.tab->mode_button(SourceMode::Batch)->setChecked(true);
        t.tab->folder_picker()->set(in);
        click(t.tab->start_button());
        // The first photo's job has its options already; the others take the new format.
        t.tab->format_box()->setCurrentText(QStringLiteral("TIFF"));
        QTRY_VERIFY_WITH_TIMEOUT(is_idle(*t.tab), 30000);
        QCOMPARE(QDir(in).entryList({QStringLiteral("Holiday*")}, QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("Holiday007.jpg"),
                              QStringLiteral("Holiday008.tiff"),
                              QStringLiteral("Holiday009.tiff")}));
        // The name alone would not prove the change of format, so the content is checked as well.
        QCOMPARE(loader_of(in + QStringLiteral("/Holiday008.tiff")), QStringLiteral("tiffload"));
    }

    // The conversion under way runs to its end after Cancel; nothing further starts.
    void photos_cancel_during_a_conversion()
    {
        TabHarness<PhotosTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(make_photo(in + QStringLiteral("/a.jpg"), 1200, 900));
        QVERIFY(make_photo(in + QStringLiteral("/b.jpg"), 1200, 900));
        t.tab->mode_button(SourceMode::Batch)->setChecked(true);
        t.tab->folder_picker()->set(in);
        click(t.tab->start_button());
        click(t.tab->cancel_button());
        // The tab is idle right after Cancel although a.jpg is still being converted. That is why
        // the next line waits for the log and not for is_idle, which would be true at once.
        QVERIFY(is_idle(*t.tab));
        QTRY_VERIFY(t.log().contains(QStringLiteral("Done: a.jpg")));
        // The cancel line stands between the start of a.jpg and its result, which shows that the
        // conversion went on after Cancel and still reported its end.
        QCOMPARE(t.log(),
                 QStringLiteral("\n▶  a.jpg\n   → %1/a_converted.jpg\n\n\n⛔  Cancelled by user.\n\n"
                                "  ✅  Done: a.jpg\n\n")
                     .arg(in));
        // Runs the event loop a little longer, so that a wrongly queued b.jpg would have the time
        // to start before its output is looked for.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(in + QStringLiteral("/b_converted.jpg")));
        QCOMPARE(t.statuses.last(), QStringLiteral("✅  All photos converted."));
        QVERIFY(is_idle(*t.tab));
    }

    // A tab closed during a conversion: the job ends on its own and leaves no file behind.
    void photos_closed_during_a_conversion()
    {
        TabHarness<PhotosTab> t;
        QVERIFY(make_photo(t.path(QStringLiteral("a.jpg")), 2000, 1500));
        t.tab->file_picker()->set(t.path(QStringLiteral("a.jpg")));
        click(t.tab->start_button());
        // The temporary file exists as soon as Start returns. This proves that a job is really
        // under way when the tab is destroyed on the next line.
        QCOMPARE(temp_files(t.dir.path()).size(), 1);
        t.tab.reset();
        // The job outlives its tab, so it has to be waited for before the folder is checked, and
        // before the harness goes away at the end of the test.
        QVERIFY(wait_for_photo_jobs(30000));
        QCOMPARE(temp_files(t.dir.path()), QStringList());
        // The finished picture is dropped rather than given its final name, because the tab that
        // asked for it is gone.
        QVERIFY(!QFile::exists(t.path(QStringLiteral("a_converted.jpg"))));
    }

    void photos_without_the_raw_decoder()
    {
        // RAW decoder missing, image library present: both tabs must name LibRaw and leave libvips
        // out.
        LibrariesAs libraries(false, true);
        TabHarness<ConvertTab> convert;
        click(convert.tab->ftype_button(ConvertTab::FileType::photo));
        QVERIFY(convert.tab->dependency_warning()->text().contains(QStringLiteral("LibRaw")));
        QVERIFY(!convert.tab->dependency_warning()->text().contains(QStringLiteral("libvips")));

        TabHarness<PhotosTab> t;
        QVERIFY(t.log().startsWith(
            QStringLiteral("⚠️  Missing libraries — install then restart:\n\n")));
        QVERIFY(t.log().contains(QStringLiteral("      LibRaw")));
        QVERIFY(!t.log().contains(QStringLiteral("libvips")));

        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        // The sample gets a .NEF name here, which still has to be handled as a RAW file. Its
        // failure must not keep b.jpg, which needs no RAW decoder, from being converted.
        QVERIFY(QFile::link(CR2, in + QStringLiteral("/DSC_0001.NEF")));
        QVERIFY(make_photo(in + QStringLiteral("/b.jpg"), 32, 24));
        run_batch(*t.tab, in);
        const QString log = t.log();
        QVERIFY2(log.contains(QStringLiteral("  ❌  Error: LibRaw (the RAW decoder) is not "
                                             "installed, so RAW files cannot be opened.\n\n"
                                             "  ❌  Failed: DSC_0001.NEF\n")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("  ✅  Done: b.jpg\n")));
    }

    void without_the_image_library_photo_work_does_not_start()
    {
        LibrariesAs libraries(true, false);
        BoxRecorder boxes;
        TabHarness<PhotosTab> photos;
        QVERIFY(photos.log().contains(QStringLiteral("      libvips")));
        QVERIFY(make_photo(photos.path(QStringLiteral("a.jpg")), 32, 24));
        photos.tab->file_picker()->set(photos.path(QStringLiteral("a.jpg")));
        // Start is answered with an error box and no job. The box is counted below together with
        // the one from the Convert tab.
        click(photos.tab->start_button());

        TabHarness<ConvertTab> convert;
        // A new Convert tab is in video mode, which does not need libvips, so the warning appears
        // only after the switch to photos. isHidden is asked because isVisible would also be false
        // whenever the window itself is not shown.
        QVERIFY(convert.tab->dependency_warning()->isHidden());
        click(convert.tab->ftype_button(ConvertTab::FileType::photo));
        QVERIFY(!convert.tab->dependency_warning()->isHidden());
        QVERIFY(convert.tab->dependency_warning()->text().contains(QStringLiteral("libvips")));
        convert.tab->file_picker()->set(photos.path(QStringLiteral("a.jpg")));
        click(convert.tab->start_button());

        // One box from each tab, so neither tab stays silent and neither reports twice.
        QCOMPARE(boxes.boxes.size(), 2);
        for (const BoxRecorder::Box &box : boxes.boxes) {
            QCOMPARE(box.kind, BoxKind::Error);
            QCOMPARE(box.title, QStringLiteral("Missing library"));
            QVERIFY(box.text.contains(QStringLiteral("\n\n")));
        }
        QVERIFY(is_idle(*photos.tab) && is_idle(*convert.tab));
        QVERIFY(!QFile::exists(photos.path(QStringLiteral("a_converted.jpg"))));
    }

    // ---- Convert

    void convert_file_type_switch_keeps_every_value()
    {
        TabHarness<ConvertTab> t;
        ConvertTab &tab = *t.tab;
        QVERIFY(!tab.video_format_row()->isHidden());
        QVERIFY(tab.photo_format_row()->isHidden() && tab.quality_row()->isHidden());
        QVERIFY(tab.dependency_warning()->isHidden());
        QCOMPARE(tab.video_format_box()->currentText(), QStringLiteral("MP4  (H.264 + AAC)"));
        QCOMPARE(tab.file_picker()->filetypes().first().first, QStringLiteral("Video files"));

        // Index 2 is MKV, as the argument rows below show. Like the .nef path on the next line, it
        // differs from the default, so a reset during the switches would be noticed.
        tab.video_format_box()->setCurrentIndex(2);
        tab.file_picker()->set(QStringLiteral("/photos/x.nef"));
        click(tab.ftype_button(ConvertTab::FileType::photo));
        QVERIFY(tab.video_format_row()->isHidden());
        QVERIFY(!tab.photo_format_row()->isHidden() && !tab.note_label()->isHidden());
        QCOMPARE(tab.photo_format_box()->currentText(), QStringLiteral("JPEG"));
        QVERIFY(tab.quality_slider()->isEnabled());
        QCOMPARE(tab.file_picker()->filetypes().first().first, QStringLiteral("Photo & RAW files"));
        tab.photo_format_box()->setCurrentText(QStringLiteral("TIFF"));
        QVERIFY(!tab.quality_slider()->isEnabled());
        QCOMPARE(tab.note_label()->text(),
                 QStringLiteral("Lossless. Very large files. Use for archiving or print work."));

        // Goes to video and back to see that TIFF is still chosen and that the slider is disabled
        // again to match it, not just enabled because photo mode came back.
        click(tab.ftype_button(ConvertTab::FileType::video));
        click(tab.ftype_button(ConvertTab::FileType::photo));
        QCOMPARE(tab.photo_format_box()->currentText(), QStringLiteral("TIFF"));
        QVERIFY(!tab.quality_slider()->isEnabled());
        click(tab.ftype_button(ConvertTab::FileType::video));
        QCOMPARE(tab.video_format_box()->currentIndex(), 2);
        // The path survives even though the picker offers video types again and a .nef is not one
        // of them.
        QCOMPARE(tab.file_picker()->get(), QStringLiteral("/photos/x.nef"));
    }

    void convert_video_argument_lists_data()
    {
        // The format is the index in the video format box, so these rows also pin the order of its
        // entries: inserting a format in the middle would shift the ones after it.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("middle");
        QTest::newRow("mp4 aac") << 0 << "holiday_converted.mp4"
                                 << QStringList{"-c:v", "libx264", "-c:a", "aac"};
        QTest::newRow("mp4 pcm") << 1 << "holiday_converted.mp4"
                                 << QStringList{"-c:v", "libx264", "-c:a", "pcm_s16le"};
        // MKV and MOV copy the streams without encoding them again, so a single -c covers video
        // and audio. The other formats name an encoder for each.
        QTest::newRow("mkv") << 2 << "holiday_converted.mkv" << QStringList{"-c", "copy"};
        QTest::newRow("mov") << 3 << "holiday_converted.mov" << QStringList{"-c", "copy"};
        QTest::newRow("avi") << 4 << "holiday_converted.avi"
                             << QStringList{"-c:v", "libxvid", "-c:a", "libmp3lame"};
        QTest::newRow("webm") << 5 << "holiday_converted.webm"
                              << QStringList{"-c:v", "libvpx-vp9", "-c:a", "libopus"};
    }
    void convert_video_argument_lists()
    {
        QFETCH(int, format);
        QFETCH(QString, out);
        QFETCH(QStringList, middle);
        TabHarness<ConvertTab> t;
        t.tab->video_format_box()->setCurrentIndex(format);
        // Asks for the arguments without running ffmpeg, so the paths need not exist. -y lets
        // ffmpeg replace an existing output without stopping to ask, and the output path must come
        // last.
        QCOMPARE(t.tab->_job_args(QStringLiteral("/v/holiday.MOV"), QStringLiteral("/o/") + out),
                 QStringList({"-y", "-i", "/v/holiday.MOV"}) + middle
                     + QStringList{QStringLiteral("/o/") + out});
        // The old ending is dropped whatever its case, so holiday.MOV becomes holiday_converted
        // plus the ending of the chosen format.
        QCOMPARE(t.tab->_output_name(QStringLiteral("/v/holiday.MOV")), out);
    }

    // Real ffmpeg; a relative output folder lies under the working folder. Switching the file
    // type during the batch changes nothing for it.
    void convert_video_batch()
    {
        TabHarness<ConvertTab> t;
        const QString in = t.path(QStringLiteral("in"));
        QDir().mkpath(in);
        QVERIFY(make_clip(in + QStringLiteral("/holiday.MOV")));
        QVERIFY(make_clip(in + QStringLiteral("/party.mp4")));
        const QString old_cwd = QDir::currentPath();
        // The working folder belongs to the whole process, so the old one is kept and put back
        // after the batch, before the checks, as a failing check would leave the test at once.
        QDir::setCurrent(t.dir.path());
        t.tab->output_picker()->set(QStringLiteral("exports"));
        t.tab->video_format_box()->setCurrentText(QStringLiteral("MKV  (copy streams)"));
        t.tab->mode_button(SourceMode::Batch)->setChecked(true);
        t.tab->folder_picker()->set(in);
        click(t.tab->start_button());
        click(t.tab->ftype_button(ConvertTab::FileType::photo));
        QTRY_VERIFY_WITH_TIMEOUT(is_idle(*t.tab), 60000);
        QDir::setCurrent(old_cwd);

        const QString log = t.log();
        // The log shows the output folder as it was typed, still relative; the files themselves
        // are looked up by full path further down.
        QVERIFY2(log.startsWith(
                     QStringLiteral("\n▶  holiday.MOV  →  exports/holiday_converted.mkv\n")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("\n✅  holiday.MOV\n")));
        QVERIFY(log.contains(QStringLiteral("\n✅  party.mp4\n")));
        const QString exports = t.path(QStringLiteral("exports/"));
        // Copied streams keep their codec, so the H.264 video of the clip must be found unchanged
        // inside the MKV.
        QCOMPARE(stream(probe(exports + QStringLiteral("party_converted.mkv")), "video")
                     .value("codec_name")
                     .toString(),
                 QStringLiteral("h264"));
        // ffprobe names the container by its demuxer, which covers Matroska and WebM together.
        // This checks the content and not just the .mkv ending.
        QCOMPARE(probe(exports + QStringLiteral("holiday_converted.mkv"))
                     .value("format")
                     .toObject()
                     .value("format_name")
                     .toString(),
                 QStringLiteral("matroska,webm"));
        QCOMPARE(t.statuses.last(), QStringLiteral("✅  Conversion complete."));
    }

    // The CR2 in Photo mode: never resized, whatever the Photos tab says.
    void convert_photo_from_raw()
    {
        TabHarness<ConvertTab> t;
        TabHarness<PhotosTab> photos;
        // A percentage resize and metadata stripping are set in a Photos tab that lives beside the
        // Convert tab. If the two shared their options, the output would not have the full size
        // compared below.
        click(photos.tab->resize_button(ResizeMode::pct));
        photos.tab->strip_check()->setChecked(true);
        QVERIFY(QFile::link(CR2, t.path(QStringLiteral("DSC_0001.CR2"))));
        click(t.tab->ftype_button(ConvertTab::FileType::photo));
        run_single(*t.tab, t.path(QStringLiteral("DSC_0001.CR2")));
        const QString out = t.path(QStringLiteral("DSC_0001_converted.jpg"));
        QCOMPARE(t.log(),
                 QStringLiteral("\n▶  DSC_0001.CR2  →  %1\n\n\n✅  DSC_0001.CR2\n\n").arg(out));
        // The full size of the decoded RAW file: nothing was scaled.
        QCOMPARE(size_of(out), QSize(3522, 2348));
        QCOMPARE(t.statuses.last(), QStringLiteral("✅  Conversion complete."));
    }
};

QTEST_MAIN(TestPhotoTabs)
#include "tst_photo_tabs.moc"
