// The Settings tab: its form filled from the preferences, Check finding ffmpeg as the system
// would, and Save writing the preferences file, refusing a bad CRF and confirming for a while.

#include "app/app.h"
#include "core/prefs.h"
#include "tab_support.h"
#include "tabs/compress_tab.h"
#include "tabs/ringtone_tab.h"
#include "tabs/settings_tab.h"
#include "ui/file_picker.h"

#include <QComboBox>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <memory>

// Types the text as keys; keyClicks takes ASCII only, so other characters go as key text.
static void typeInto(QWidget *widget, const QString &text)
{
    // Only a line edit is emptied here, so the text replaces what the tab had filled in. Passing
    // an empty text therefore still clears the entry. A widget of another class keeps its content
    // unless the caller clears it first.
    if (auto *entry = qobject_cast<QLineEdit *>(widget))
        entry->clear();
    // Goes one character at a time, so a mixed text works: in "/home/zoë/Vidéos" the ë is code 235
    // and takes the second branch, while the letters around it are plain key clicks.
    for (const QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// A Settings tab over its own preferences file, recording its status texts.
struct SettingsUnderTest : TabHarness<SettingsTab>
{
    using TabHarness::TabHarness;
    // Clears the box itself, because typeInto does that for a QLineEdit only; without it the typed
    // digits could join the number already shown.
    void typeCrf(const QString &text)
    {
        tab->crfBox()->clear();
        typeInto(tab->crfBox(), text);
    }
};

// Qt Test runs initTestCase first and cleanupTestCase last, and feeds each test the rows of the
// slot with the same name plus "_data". The home folder, the search path and the current folder
// belong to the whole process, so they are set up once, while the tests build their own tabs and
// preferences and do not depend on each other's order.
class TestSettingsTab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // HOME as it was before the tests, put back in cleanupTestCase.
    QByteArray m_oldHome;
    // Stand-in programs first on the search path, and a working folder of its own.
    std::unique_ptr<ToolPath> m_tools;
    // Becomes the current folder for the whole run, so that relative paths have a known starting
    // point.
    QTemporaryDir m_work;
    QString m_oldCwd;

private slots:
    // If a check fails in here, Qt Test runs none of the test functions, so they can rely on all
    // these files and links being in place.
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));

        m_tools = std::make_unique<ToolPath>();
        // The same program goes in under two names: an unusual one, to be looked up by name, and
        // plain "ffmpeg", which a blank entry must fall back to.
        m_tools->add(QStringLiteral("kr-fake-ffmpeg"), QStringLiteral(FAKE_TOOL));
        m_tools->add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        writeFile(m_tools->path() + QStringLiteral("/kr-plain")); // not executable
        // Lies inside a folder of the search path without being on the path itself. It serves two
        // rows of the Check test: as a folder that must not pass for a program, and as the home of
        // a link that "sub/kr-in-sub" must not reach.
        QVERIFY(QDir(m_tools->path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(QStringLiteral(FAKE_TOOL), m_tools->path() + "/sub/kr-in-sub"));
        // Exists in the working folder only, so "./kr-local" must be found and the bare "kr-local"
        // must not.
        QVERIFY(QFile::link(QStringLiteral(FAKE_TOOL), m_work.filePath(QStringLiteral("kr-local"))));
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
    }
    void cleanupTestCase()
    {
        // Leaves the working folder before the destructor of m_work removes it.
        QDir::setCurrent(m_oldCwd);
        m_tools.reset();
        qputenv("HOME", m_oldHome);
    }

    // ---- the form

    void formStartsFromThePreferences_data()
    {
        // The whole preferences as JSON text. Keys left out of it must show their defaults in the
        // form.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<QString>("output");
        // Text and not a number, since the box must also be able to show values such as "22.5" or
        // "60" exactly as stored.
        QTest::addColumn<QString>("crf");
        QTest::addColumn<QString>("preset");
        QTest::newRow("no file") << QByteArray("{}") << "ffmpeg"
                                 << "ffprobe"
                                 << ""
                                 << "23"
                                 << "medium";
        // Each value differs from its default, so a field that ignored the preferences would fail
        // the comparison.
        QTest::newRow("stored values")
            << QByteArray(R"({"ffmpeg_path": "/opt/ff/ffmpeg", "ffprobe_path": "/opt/ff/ffprobe",
                             "output_folder": "/home/zoë/Vidéos", "default_crf": 18,
                             "default_preset": "veryslow"})")
            << "/opt/ff/ffmpeg"
            << "/opt/ff/ffprobe"
            << "/home/zoë/Vidéos"
            << "18"
            << "veryslow";
        // "placebo" is not among the nine presets the box offers, so the form falls back to
        // "medium".
        QTest::newRow("unknown preset starts as Compress would")
            << QByteArray(R"({"default_preset": "placebo"})") << "ffmpeg"
            << "ffprobe"
            << ""
            << "23"
            << "medium";
        // Shown as stored, so Save can point out what is wrong with them.
        QTest::newRow("CRF out of range") << QByteArray(R"({"default_crf": 60})") << "ffmpeg"
                                          << "ffprobe"
                                          << ""
                                          << "60"
                                          << "medium";
        QTest::newRow("CRF with a fraction") << QByteArray(R"({"default_crf": 22.5})") << "ffmpeg"
                                             << "ffprobe"
                                             << ""
                                             << "22.5"
                                             << "medium";
        // Null or a number where a text belongs, and null where a number belongs, count the same
        // as a missing key: the default shows.
        QTest::newRow("values of the wrong kind")
            << QByteArray(R"({"ffmpeg_path": null, "output_folder": 5, "default_crf": null})")
            << "ffmpeg"
            << "ffprobe"
            << ""
            << "23"
            << "medium";
    }
    void formStartsFromThePreferences()
    {
        QFETCH(QByteArray, stored);
        SettingsUnderTest t(Json::parse(stored.toStdString()));
        // QTEST compares with the column of that name in the current row, which is why the
        // expected values are not fetched above.
        QTEST(t.tab->ffmpegEntry()->text(), "ffmpeg");
        QTEST(t.tab->ffprobeEntry()->text(), "ffprobe");
        QTEST(t.tab->outputPicker()->get(), "output");
        QTEST(t.tab->crfBox()->text(), "crf");
        QTEST(t.tab->presetBox()->currentText(), "preset");
        QCOMPARE(t.tab->confirmLabel()->text(), QString());
    }

    // Reads the presets by index, so their order is checked along with their names. The order
    // matters to the Save tests, which reach a preset by arrow keys counted from "medium".
    void formFixedTexts()
    {
        SettingsUnderTest t;
        QStringList presets;
        for (int i = 0; i < t.tab->presetBox()->count(); ++i)
            presets << t.tab->presetBox()->itemText(i);
        QCOMPARE(presets,
                 QStringList({"ultrafast",
                              "superfast",
                              "veryfast",
                              "faster",
                              "fast",
                              "medium",
                              "slow",
                              "slower",
                              "veryslow"}));
        // The version is written out here, so this text has to change along with the program's
        // version. windowHoldsTheSettingsTab checks the footer against the window title instead.
        QCOMPARE(t.tab->footerLabel()->text(),
                 QStringLiteral("  Kettlereel  v0.3.0  •  ") + TAGLINE);
        QCOMPARE(t.tab->saveButton()->text(), QStringLiteral("💾  Save Settings"));
        QCOMPARE(t.tab->outputPicker()->mode(), ChooserMode::Folder);
    }

    void windowHoldsTheSettingsTab()
    {
        Prefs prefs;
        App app(prefs);
        // Indexes count from 0, so this is the seventh tab. The cast gives null if another kind of
        // tab sits there, and the check below then ends the test before the pointer is used.
        auto *tab = qobject_cast<SettingsTab *>(app.notebook()->widget(6));
        QVERIFY(tab);
        QCOMPARE(app.notebook()->tabText(6), QStringLiteral("  ⚙  Settings  "));
        // The footer names the same version as the window title.
        const QString version = app.windowTitle().section(u' ', 1);
        // The version is everything after the first space of the title. With no space it would be
        // empty, and the search below would look for nothing more than four blanks.
        QVERIFY(!version.isEmpty());
        // The blanks on both sides make the whole version match: "v0.3.0" would not be accepted
        // inside "v0.3.01".
        QVERIFY2(tab->footerLabel()->text().contains(QStringLiteral("  ") + version
                                                     + QStringLiteral("  ")),
                 qPrintable(tab->footerLabel()->text()));
    }

    void crfArrowsStayWithinRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("shown");
        // Five steps up from 49 would give 54, so the box has to stop at 51.
        QTest::newRow("up to the top") << "49" << int(Qt::Key_Up) << 5 << "51";
        // Five steps down from 2 would give -3, so the box has to stop at 0.
        QTest::newRow("down to the bottom") << "2" << int(Qt::Key_Down) << 5 << "0";
        // One step from 60 lands on 51, the nearest allowed value, and not on 59.
        QTest::newRow("from out of range") << "60" << int(Qt::Key_Down) << 1 << "51";
        // Text that is no number counts as the default 23, so one step up gives 24.
        QTest::newRow("from no number") << "abc" << int(Qt::Key_Up) << 1 << "24";
    }
    void crfArrowsStayWithinRange()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, presses);
        SettingsUnderTest t;
        t.typeCrf(typed);
        // Typing alone must not correct or reject anything: "60" and "abc" stay as typed until an
        // arrow key is pressed. Save relies on this too, as it has to see the bad text to refuse
        // it.
        QCOMPARE(t.tab->crfBox()->text(), typed);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(t.tab->crfBox(), Qt::Key(key));
        QTEST(t.tab->crfBox()->text(), "shown");
    }

    // ---- Check

    void checkFindsFfmpegAsTheSystemWould_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("found"); // empty: not found
        // The name the warning has to quote, with the blanks around the entry gone.
        QTest::addColumn<QString>("looked_for");
        QTest::newRow("bare name on the search path") << "kr-fake-ffmpeg"
                                                      << "{tools}/kr-fake-ffmpeg"
                                                      << "kr-fake-ffmpeg";
        QTest::newRow("blanks around the name") << "  kr-fake-ffmpeg  "
                                                << "{tools}/kr-fake-ffmpeg"
                                                << "kr-fake-ffmpeg";
        QTest::newRow("empty entry means ffmpeg") << "   "
                                                  << "{tools}/ffmpeg"
                                                  << "ffmpeg";
        QTest::newRow("full path") << "{fake}"
                                   << "{fake}"
                                   << "{fake}";
        // The entry is relative, but the box must report the full path under the working folder.
        QTest::newRow("path from the working folder") << "./kr-local"
                                                      << "{work}/kr-local"
                                                      << "./kr-local";
        QTest::newRow("missing") << "kr-no-such-tool"
                                 << ""
                                 << "kr-no-such-tool";
        QTest::newRow("missing full path") << "/no/such/dir/ffmpeg"
                                           << ""
                                           << "/no/such/dir/ffmpeg";
        QTest::newRow("not executable") << "kr-plain"
                                        << ""
                                        << "kr-plain";
        // Folders usually carry the execute permission as well, so looking at that permission
        // alone would wrongly accept this one.
        QTest::newRow("a folder") << "{tools}/sub"
                                  << ""
                                  << "{tools}/sub";
        // A bare name is not looked for in the working folder ...
        QTest::newRow("bare name in the working folder only") << "kr-local"
                                                              << ""
                                                              << "kr-local";
        // ... and a name with a folder part not under the search path.
        QTest::newRow("folder part under the search path only") << "sub/kr-in-sub"
                                                                << ""
                                                                << "sub/kr-in-sub";
    }
    void checkFindsFfmpegAsTheSystemWould()
    {
        QFETCH(QString, entry);
        QFETCH(QString, found);
        QFETCH(QString, looked_for);
        // Takes the text by value because replace() changes it in place. It serves the entry and
        // both expected texts, so all three agree on the folders.
        const auto fill = [this](QString text) {
            return text.replace(QStringLiteral("{tools}"), m_tools->path())
                .replace(QStringLiteral("{work}"), m_work.path())
                .replace(QStringLiteral("{fake}"), QStringLiteral(FAKE_TOOL));
        };
        // Starts without stored preferences, so no file exists at prefsPath and the check at the
        // end can tell whether Check wrote one.
        SettingsUnderTest t;
        BoxRecorder boxes;
        typeInto(t.tab->ffmpegEntry(), fill(entry));
        QTest::mouseClick(t.tab->checkButton(), Qt::LeftButton);

        // Comes before first(), which must not be called on an empty list; a failed comparison
        // leaves the test at once.
        QCOMPARE(boxes.boxes.size(), 1);
        const BoxRecorder::Box &box = boxes.boxes.first();
        if (!found.isEmpty()) {
            QCOMPARE(box.kind, BoxKind::Information);
            QCOMPARE(box.title, QStringLiteral("ffmpeg found"));
            QCOMPARE(box.text, QStringLiteral("✅  Found at:\n") + fill(found));
        } else {
            // Only here does looked_for count. The rows with a found path fill it in too, but do
            // not get this far.
            QCOMPARE(box.kind, BoxKind::Warning);
            QCOMPARE(box.title, QStringLiteral("Not found"));
            QCOMPARE(box.text,
                     QStringLiteral("❌  '%1' not found on PATH.\nEnter the full path to ffmpeg.")
                         .arg(fill(looked_for)));
        }
        // A check saves nothing and reports no status.
        QVERIFY(!QFileInfo::exists(t.prefsPath));
        QVERIFY(t.statuses.isEmpty());
        QCOMPARE(t.tab->confirmLabel()->text(), QString());
    }

    // ---- Save

    void saveWritesEveryValue_data()
    {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("crf");
        QTest::addColumn<int>("preset_downs"); // negative: presses of the Up key
        // Holds just the keys the row is about. The test lays them over the default preferences,
        // so any key not named here must be saved with its default.
        QTest::addColumn<QByteArray>("expected");
        // Blank program paths are stored as the plain names "ffmpeg" and "ffprobe", while a blank
        // output folder stays an empty text.
        QTest::newRow("empty paths")
            << ""
            << ""
            << ""
            << "23" << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 23, "default_preset": "medium"})");
        QTest::newRow("blank paths")
            << "   "
            << "  "
            << "    "
            << " 23 " << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 23, "default_preset": "medium"})");
        // Only the outer blanks go; the one inside "My Videos" stays. CRF 0 is the lowest value
        // accepted, and one press of Down leads from "medium" to "slow".
        QTest::newRow("values trimmed")
            << "  /opt/ff/bin/ffmpeg "
            << " /opt/ff/bin/ffprobe"
            << " /home/me/My Videos  "
            << "0" << 1 << QByteArray(R"({"ffmpeg_path": "/opt/ff/bin/ffmpeg",
                             "ffprobe_path": "/opt/ff/bin/ffprobe",
                             "output_folder": "/home/me/My Videos", "default_crf": 0,
                             "default_preset": "slow"})");
        // The fraction is cut off, not rounded: 22.9 is saved as 22, not 23.
        QTest::newRow("a fraction counts by its whole part")
            << "ffmpeg"
            << "ffprobe"
            << ""
            << "22.9" << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 22, "default_preset": "medium"})");
        // CRF 51 is the highest value accepted. Five presses of Up lead from "medium" over "fast",
        // "faster", "veryfast" and "superfast" to "ultrafast", the first of the list.
        QTest::newRow("top of the range, first preset")
            << "ffmpeg6"
            << "ffprobe6"
            << "/home/zoë/Vidéos"
            << "51" << -5 << QByteArray(R"({"ffmpeg_path": "ffmpeg6", "ffprobe_path": "ffprobe6",
                             "output_folder": "/home/zoë/Vidéos", "default_crf": 51,
                             "default_preset": "ultrafast"})");
    }
    void saveWritesEveryValue()
    {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, ffprobe);
        QFETCH(QString, output);
        QFETCH(QString, crf);
        QFETCH(int, preset_downs);
        QFETCH(QByteArray, expected);
        SettingsUnderTest t;
        BoxRecorder boxes;
        typeInto(t.tab->ffmpegEntry(), ffmpeg);
        typeInto(t.tab->ffprobeEntry(), ffprobe);
        typeInto(t.tab->outputPicker()->entry(), output);
        t.typeCrf(crf);
        // The size of the number gives the count of presses and its sign the key; 0 leaves the
        // preset at "medium".
        for (int i = 0; i < std::abs(preset_downs); ++i)
            QTest::keyClick(t.tab->presetBox(), preset_downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::mouseClick(t.tab->saveButton(), Qt::LeftButton);

        QVERIFY(boxes.boxes.isEmpty());
        const Json saved = t.saved();
        Json want = Json::parse(defaultPrefsJson().toStdString());
        want.update(Json::parse(expected.toStdString()));
        // All seven keys in their order, the two that Settings doesn't edit untouched.
        QCOMPARE(QString::fromStdString(saved.dump()), QString::fromStdString(want.dump()));
        // The preferences in memory must match as well. Parsing their text and dumping it again
        // gives both sides the same layout, so only the content is compared.
        QCOMPARE(QString::fromStdString(Json::parse(t.prefs.toJson().toStdString()).dump()),
                 QString::fromStdString(want.dump()));
        QCOMPARE(t.tab->confirmLabel()->text(), QStringLiteral("✅  Saved"));
        QCOMPARE(t.statuses, QStringList{QStringLiteral("Settings saved.")});
        // The entries keep what was typed; the stored fallbacks show at the next start.
        QCOMPARE(t.tab->ffmpegEntry()->text(), ffmpeg);
        QCOMPARE(t.tab->ffprobeEntry()->text(), ffprobe);
    }

    void saveRefusesABadCrf_data()
    {
        QTest::addColumn<QString>("crf");
        // The end of the warning's first sentence: the refused text in quotes, or a wording of its
        // own when there is nothing to quote.
        QTest::addColumn<QString>("why");
        QTest::newRow("fraction below 0") << "-1.5"
                                          << "not '-1.5'";
        QTest::newRow("above 51") << "52"
                                  << "not '52'";
        QTest::newRow("below 0") << "-1"
                                 << "not '-1'";
        QTest::newRow("words") << "abc"
                               << "not 'abc'";
        // Read as a floating-point number this would be 10, well within the range, but the
        // exponent form is refused all the same.
        QTest::newRow("exponent") << "1e1"
                                  << "not '1e1'";
        // Must not be read as 2 with the rest ignored, nor as 23 with the blank dropped.
        QTest::newRow("two numbers") << "2 3"
                                     << "not '2 3'";
        // Blanks alone count as an empty field, so the message does not quote them.
        QTest::newRow("empty") << "  "
                               << "the field is empty";
    }
    void saveRefusesABadCrf()
    {
        QFETCH(QString, crf);
        QFETCH(QString, why);
        // The stored values differ from the defaults, so falling back to the defaults would show
        // up just as surely as saving the new entries.
        SettingsUnderTest t(Json{{"ffmpeg_path", "/old/ffmpeg"}, {"default_crf", 30}});
        const QByteArray before = readFile(t.prefsPath);
        BoxRecorder boxes;
        // The other fields get valid new values. One bad CRF must hold back all of them, not just
        // itself.
        typeInto(t.tab->ffmpegEntry(), QStringLiteral("/new/ffmpeg"));
        typeInto(t.tab->outputPicker()->entry(), QStringLiteral("/new/out"));
        t.typeCrf(crf);
        QTest::keyClick(t.tab->presetBox(), Qt::Key_Down);
        QTest::mouseClick(t.tab->saveButton(), Qt::LeftButton);

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Warning);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Invalid CRF"));
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("❌  Default CRF must be a number from 0 to 51, %1.\n"
                                "Nothing was saved.")
                     .arg(why));
        // Nothing written, in the file or in memory, and no confirmation.
        QCOMPARE(readFile(t.prefsPath), before);
        QCOMPARE(t.prefs.text("ffmpeg_path"), QStringLiteral("/old/ffmpeg"));
        // No output folder was stored, so it must still read as empty and not as "/new/out".
        QCOMPARE(t.prefs.text("output_folder"), QString());
        QCOMPARE(t.tab->confirmLabel()->text(), QString());
        QVERIFY(t.statuses.isEmpty());
        // The form keeps what was typed, so the user can mend it and save again.
        QCOMPARE(t.tab->crfBox()->text(), crf);
        // Only the CRF is typed again. The paths and the preset saved below come from the entries
        // made before the refusal, which shows the form kept them.
        t.typeCrf(QStringLiteral("18"));
        QTest::mouseClick(t.tab->saveButton(), Qt::LeftButton);
        // Still the one box from the refused save: the good one shows none.
        QCOMPARE(boxes.boxes.size(), 1);
        const Json saved = t.saved();
        QCOMPARE(saved["ffmpeg_path"], Json("/new/ffmpeg"));
        QCOMPARE(saved["output_folder"], Json("/new/out"));
        QCOMPARE(saved["default_crf"], Json(18));
        // From the single press of Down before the refusal, which moved the preset on from
        // "medium".
        QCOMPARE(saved["default_preset"], Json("slow"));
        QCOMPARE(t.statuses, QStringList{QStringLiteral("Settings saved.")});
    }

    // A save reaches the open tabs at once, with only what it changed: a choice made on a tab
    // where the default stayed is left alone.
    void savedDefaultsReachTheOpenTabs()
    {
        TabHarness<CompressTab> compress;
        // Ringtone and Settings work on the same Prefs object as the Compress harness, so
        // compress.saved() shows what Settings saves. The empty functions drop their status texts.
        RingtoneTab ringtone(nullptr, compress.prefs, COLOURS, [](const QString &) {});
        SettingsTab settings(nullptr, compress.prefs, COLOURS, [](const QString &) {});
        // The tabs are handed over as plain pointers. Since settings is declared after them, it is
        // destroyed before them.
        settings.setTabs({{QStringLiteral("Compress"), compress.tab.get()},
                          {QStringLiteral("Ringtone"), &ringtone}});
        QCOMPARE(settings.audioBox()->currentText(), compress.tab->audioBox()->currentText());
        // Chosen on Compress alone and not saved. The first save below leaves default audio as it
        // was, so this choice has to survive it.
        compress.tab->audioBox()->setCurrentIndex(2);
        const QString audioChosen = compress.tab->audioBox()->currentText();

        BoxRecorder boxes;
        settings.crfBox()->clear();
        typeInto(settings.crfBox(), QStringLiteral("28"));
        QTest::keyClick(settings.presetBox(), Qt::Key_Down);
        typeInto(settings.outputPicker()->entry(), QStringLiteral("/home/me/Small videos"));
        QTest::mouseClick(settings.saveButton(), Qt::LeftButton);
        QCOMPARE(settings.confirmLabel()->text(), QStringLiteral("✅  Saved"));
        QCOMPARE(compress.tab->crfSlider()->value(), 28);
        QCOMPARE(compress.tab->quality(), 28);
        QCOMPARE(compress.tab->presetBox()->currentText(), QStringLiteral("slow"));
        QCOMPARE(compress.tab->outputPicker()->get(), QStringLiteral("/home/me/Small videos"));
        // Ringtone is checked for the output folder, a default it shares with Compress.
        QCOMPARE(ringtone.outputPicker()->get(), QStringLiteral("/home/me/Small videos"));
        QCOMPARE(compress.tab->audioBox()->currentText(), audioChosen);
        QCOMPARE(compress.saved()["default_audio"], Json("pcm_s16le"));

        // Default audio, the one default only a hand edit could change before.
        settings.audioBox()->setCurrentIndex(1);
        QTest::mouseClick(settings.saveButton(), Qt::LeftButton);
        // The second part of each pair in AUDIO_OPTS is the value stored in the preferences, and
        // the position in that list matches the index in the box.
        QCOMPARE(compress.saved()["default_audio"],
                 Json(CompressTab::AUDIO_OPTS.at(1).second.toStdString()));
        QCOMPARE(compress.tab->audioBox()->currentText(), settings.audioBox()->currentText());
        // The next start begins there too.
        CompressTab later(nullptr, compress.prefs, COLOURS, [](const QString &) {});
        QCOMPARE(later.audioBox()->currentIndex(), 1);
    }

    // A tab with a job under way keeps its form, which the job reads, until the job ends; the
    // confirmation says when the defaults apply.
    void runningTabTakesTheDefaultsWhenItsJobEnds()
    {
        // Has to be set before the job starts, because a child process takes its environment at
        // launch. It lasts to the end of the test, keeping the job under way while Settings saves.
        ScopedEnv hang{{"FAKE_TOOL_HANG", "1"}};
        TabHarness<CompressTab> compress;
        SettingsTab settings(nullptr, compress.prefs, COLOURS, [](const QString &) {});
        settings.setTabs({{QStringLiteral("Compress"), compress.tab.get()}});
        writeFile(compress.path(QStringLiteral("clip.mov")));
        compress.tab->filePicker()->set(compress.path(QStringLiteral("clip.mov")));
        QTest::mouseClick(compress.tab->startButton(), Qt::LeftButton);
        // The job starts a child process, which may take a moment to appear. Saving before then
        // could find Compress idle and apply the defaults at once.
        QTRY_COMPARE(childPids().size(), 1);

        settings.crfBox()->clear();
        typeInto(settings.crfBox(), QStringLiteral("30"));
        QTest::mouseClick(settings.saveButton(), Qt::LeftButton);
        // The message names the tab by the text given to setTabs.
        QCOMPARE(settings.confirmLabel()->text(),
                 QStringLiteral("✅  Saved. Compress takes the new defaults when its job ends."));
        // The slider still shows the old default, although 30 is already saved.
        QCOMPARE(compress.tab->crfSlider()->value(), 23);
        QTest::mouseClick(compress.tab->cancelButton(), Qt::LeftButton);
        // Compared without waiting, so the held-back defaults must be in the form by the time the
        // click on Cancel returns.
        QCOMPARE(compress.tab->crfSlider()->value(), 30);
    }

    // The second save comes while the first one's confirmation still shows, and must not make it
    // last longer. Were CONFIRM_MS 3000, the second save would come at about 1000 and the look at
    // 3200. The label must be empty by then, though a full period counted from the second save
    // would run until 4000.
    void confirmationClearsInTheTimeOfTheFirstSave()
    {
        SettingsUnderTest t;
        QLabel *label = t.tab->confirmLabel();
        QTest::mouseClick(t.tab->saveButton(), Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("✅  Saved"));
        // Looks at the label just after the first save's time is up. Timers fire in the order
        // of their deadlines, so it sees what that save's clearing left.
        QString seenAfterFirst = QStringLiteral("not looked");
        QTimer look;
        look.setSingleShot(true);
        // A coarse timer, the default kind, may be off by some 5 percent, which could blur the
        // order of the two deadlines.
        look.setTimerType(Qt::PreciseTimer);
        // The starting text "not looked" differs from the expected empty one, so the test cannot
        // pass without this having run.
        connect(&look, &QTimer::timeout, [&] { seenAfterFirst = label->text(); });
        look.start(SettingsTab::CONFIRM_MS + 200);

        // qWait keeps the event loop going, so the timers run on during the pause.
        QTest::qWait(SettingsTab::CONFIRM_MS / 3);
        typeInto(t.tab->ffmpegEntry(), QStringLiteral("/second/ffmpeg"));
        QTest::mouseClick(t.tab->saveButton(), Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("✅  Saved"));

        // A single-shot timer turns inactive once it has fired. About two thirds of CONFIRM_MS
        // plus 200 ms are left at this point, so the limit leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!look.isActive(), 2 * SettingsTab::CONFIRM_MS);
        QCOMPARE(seenAfterFirst, QString());
        // Both saves report their status, even though the second came while the label already said
        // so.
        QCOMPARE(t.statuses.size(), 2);
        QCOMPARE(t.saved()["ffmpeg_path"], Json("/second/ffmpeg"));
    }
};

// Provides main() with an application object and runs the private slots as tests. The .moc file
// has to be included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestSettingsTab)
#include "tst_settings_tab.moc"
