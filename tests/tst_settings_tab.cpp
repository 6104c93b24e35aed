// The Settings tab: its form filled from the preferences, Check finding ffmpeg as the system
// would, and Save writing the preferences file, refusing a bad CRF and confirming for a while.

#include "app/app.h"
#include "tab_support.h"
#include "tabs/settings_tab.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTimer>

#include <memory>

// Types the text as keys; keyClicks takes ASCII only, so other characters go as key text.
static void type_into(QWidget *widget, const QString &text)
{
    // Typing replaces what a QLineEdit holds, so an empty text just empties it. Any other kind of
    // widget keeps its content, and the keys go in at its cursor.
    if (auto *entry = qobject_cast<QLineEdit *>(widget))
        entry->clear();
    for (const QChar ch : text) {
        // Below 128 the Latin-1 byte equals the character code, so toLatin1 loses nothing. The ë
        // in "zoë" is U+00EB, 235, and takes the other branch.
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
    void type_crf(const QString &text)
    {
        // type_into clears nothing but a QLineEdit, so the box is emptied here whatever its type;
        // otherwise "18" could end up joined to the old number.
        tab->crf_box()->clear();
        type_into(tab->crf_box(), text);
    }
};

// The folders, HOME and the working folder are set up once for the whole run, while each test
// builds its own tab, so no test depends on what another typed or saved. A slot ending in _data
// fills the rows for the slot of the same name without that ending, which then runs once per row.
class TestSettingsTab : public QObject
{
    Q_OBJECT

    QTemporaryDir _home;
    QByteArray _old_home;
    // Stand-in programs first on the search path, and a working folder of its own.
    std::unique_ptr<ToolPath> _tools;
    QTemporaryDir _work;
    // The working folder belongs to the whole process, so the one in use at the start is kept to
    // go back to.
    QString _old_cwd;

private slots:
    void initTestCase()
    {
        _old_home = qgetenv("HOME");
        // Whatever finds its files through HOME during the run gets this temporary folder instead
        // of the user's own.
        qputenv("HOME", QFile::encodeName(_home.path()));

        _tools = std::make_unique<ToolPath>();
        _tools->add(QStringLiteral("kr-fake-ffmpeg"), QStringLiteral(FAKE_TOOL));
        _tools->add(QStringLiteral("ffmpeg"), QStringLiteral(FAKE_TOOL));
        write_file(_tools->path() + QStringLiteral("/kr-plain")); // not executable
        // Serves two rows of the Check test: as a folder given in place of a program, and as the
        // place of a program that a search for its bare name doesn't reach.
        QVERIFY(QDir(_tools->path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(QStringLiteral(FAKE_TOOL), _tools->path() + "/sub/kr-in-sub"));
        // Lies in the working folder and not on the search path, so "./kr-local" must be found and
        // plain "kr-local" must not.
        QVERIFY(QFile::link(QStringLiteral(FAKE_TOOL), _work.filePath(QStringLiteral("kr-local"))));
        _old_cwd = QDir::currentPath();
        // Relative paths are resolved against the process's working folder, so "./kr-local" means
        // the link made above from here on.
        QVERIFY(QDir::setCurrent(_work.path()));
    }
    void cleanupTestCase()
    {
        // Leaves _work before its QTemporaryDir is destroyed and removes the folder.
        QDir::setCurrent(_old_cwd);
        _tools.reset();
        qputenv("HOME", _old_home);
    }

    // ---- the form

    void form_starts_from_the_preferences_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("crf");
        QTest::addColumn<QString>("preset");
        // An empty object sets no key, so this row shows the default of each field.
        QTest::newRow("no file") << QByteArray("{}") << "ffmpeg"
                                 << "ffprobe"
                                 << ""
                                 << "23"
                                 << "medium";
        // The CRF is a JSON number here but is compared as the text in the box: 18 becomes "18".
        QTest::newRow("stored values")
            << QByteArray(R"({"ffmpeg_path": "/opt/ff/ffmpeg", "ffprobe_path": "/opt/ff/ffprobe",
                             "output_folder": "/home/zoë/Vidéos", "default_crf": 18,
                             "default_preset": "veryslow"})")
            << "/opt/ff/ffmpeg"
            << "/opt/ff/ffprobe"
            << "/home/zoë/Vidéos"
            << "18"
            << "veryslow";
        // "placebo" is not among the nine presets of the box, so the form shows medium and not a
        // blank choice.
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
        // The fraction is shown in full, although Save would store the whole part, 22.
        QTest::newRow("CRF with a fraction") << QByteArray(R"({"default_crf": 22.5})") << "ffmpeg"
                                             << "ffprobe"
                                             << ""
                                             << "22.5"
                                             << "medium";
        // A null or a number where a text belongs counts as not set, and so does a null CRF: the 5
        // for the output folder gives an empty field, not "5".
        QTest::newRow("values of the wrong kind")
            << QByteArray(R"({"ffmpeg_path": null, "output_folder": 5, "default_crf": null})")
            << "ffmpeg"
            << "ffprobe"
            << ""
            << "23"
            << "medium";
    }
    void form_starts_from_the_preferences()
    {
        QFETCH(QByteArray, stored);
        SettingsUnderTest t(Json::parse(stored.toStdString()));
        // QTEST compares with the named column of the current row, which is why the expected texts
        // need no QFETCH.
        QTEST(t.tab->ffmpeg_entry()->text(), "ffmpeg");
        QTEST(t.tab->ffprobe_entry()->text(), "ffprobe");
        QTEST(t.tab->output_picker()->get(), "output");
        QTEST(t.tab->crf_box()->text(), "crf");
        QTEST(t.tab->preset_box()->currentText(), "preset");
        // Filling the form must not look like a save.
        QCOMPARE(t.tab->confirm_label()->text(), QString());
    }

    void form_fixed_texts()
    {
        SettingsUnderTest t;
        QStringList presets;
        // Read by index, so the comparison covers the order too. The key presses in the Save tests
        // count on it: medium is at index 5, with slow right after it.
        for (int i = 0; i < t.tab->preset_box()->count(); ++i)
            presets << t.tab->preset_box()->itemText(i);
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
        // The version is spelled out here, so this text has to change along with it.
        QCOMPARE(t.tab->footer_label()->text(),
                 QStringLiteral("  Kettlereel  v0.3.0  •  ") + TAGLINE);
        QCOMPARE(t.tab->save_button()->text(), QStringLiteral("💾  Save Settings"));
        QCOMPARE(t.tab->output_picker()->mode(), ChooserMode::Folder);
    }

    void window_holds_the_settings_tab()
    {
        App app;
        // The cast gives null if the seventh page is any other kind of tab, so a tab moved in the
        // window fails at the next line and not in a crash.
        auto *tab = qobject_cast<SettingsTab *>(app.notebook()->widget(6));
        QVERIFY(tab);
        QCOMPARE(app.notebook()->tabText(6), QStringLiteral("  ⚙  Settings  "));
        // The footer names the same version as the window title.
        const QString version = app.windowTitle().section(u' ', 1);
        // A title of a single word has no section 1 and gives an empty text; this reports that by
        // itself, ahead of the footer check.
        QVERIFY(!version.isEmpty());
        // The blanks on both sides make the whole version match: "v0.3" in the title would not
        // pass against "v0.3.0" in the footer.
        QVERIFY2(tab->footer_label()->text().contains(QStringLiteral("  ") + version
                                                      + QStringLiteral("  ")),
                 qPrintable(tab->footer_label()->text()));
    }

    void crf_arrows_stay_within_range_data()
    {
        // The key is carried as an int and turned back into a Qt::Key when it is pressed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("shown");
        // 49 goes to 50 and 51, and the other three presses change nothing.
        QTest::newRow("up to the top") << "49" << int(Qt::Key_Up) << 5 << "51";
        QTest::newRow("down to the bottom") << "2" << int(Qt::Key_Down) << 5 << "0";
        // The step lands on the nearest end of the range, 51, and not on 59.
        QTest::newRow("from out of range") << "60" << int(Qt::Key_Down) << 1 << "51";
        // With no number to step from, the result is one above the default of 23.
        QTest::newRow("from no number") << "abc" << int(Qt::Key_Up) << 1 << "24";
    }
    void crf_arrows_stay_within_range()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, presses);
        SettingsUnderTest t;
        t.type_crf(typed);
        // The box must take any text as typed, even "60" or "abc"; if it dropped keys, the steps
        // below would start from something else.
        QCOMPARE(t.tab->crf_box()->text(), typed);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(t.tab->crf_box(), Qt::Key(key));
        QTEST(t.tab->crf_box()->text(), "shown");
    }

    // ---- Check

    void check_finds_ffmpeg_as_the_system_would_data()
    {
        // {tools}, {work} and {fake} stand for paths that the test fills in. looked_for is the
        // name quoted in the warning, so it matters just for the rows where found is empty.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("found"); // empty: not found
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
        // The answer is the full path: the "./" is gone and the working folder stands in front.
        QTest::newRow("path from the working folder") << "./kr-local"
                                                      << "{work}/kr-local"
                                                      << "./kr-local";
        QTest::newRow("missing") << "kr-no-such-tool"
                                 << ""
                                 << "kr-no-such-tool";
        QTest::newRow("missing full path") << "/no/such/dir/ffmpeg"
                                           << ""
                                           << "/no/such/dir/ffmpeg";
        // kr-plain does lie on the search path, so finding a file of that name is not enough.
        QTest::newRow("not executable") << "kr-plain"
                                        << ""
                                        << "kr-plain";
        // A folder normally carries execute permission as well, so looking at the permission alone
        // would take it for a program.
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
    void check_finds_ffmpeg_as_the_system_would()
    {
        QFETCH(QString, entry);
        QFETCH(QString, found);
        QFETCH(QString, looked_for);
        // Takes its text by value because replace() changes the string in place; a text without
        // placeholders comes back as it was.
        const auto fill = [this](QString text) {
            return text.replace(QStringLiteral("{tools}"), _tools->path())
                .replace(QStringLiteral("{work}"), _work.path())
                .replace(QStringLiteral("{fake}"), QStringLiteral(FAKE_TOOL));
        };
        SettingsUnderTest t;
        // Has to exist before the click, so that the message box the click raises is recorded.
        BoxRecorder boxes;
        type_into(t.tab->ffmpeg_entry(), fill(entry));
        QTest::mouseClick(t.tab->check_button(), Qt::LeftButton);

        QCOMPARE(boxes.boxes.size(), 1);
        const BoxRecorder::Box &box = boxes.boxes.first();
        if (!found.isEmpty()) {
            QCOMPARE(box.kind, BoxKind::Information);
            QCOMPARE(box.title, QStringLiteral("ffmpeg found"));
            QCOMPARE(box.text, QStringLiteral("✅  Found at:\n") + fill(found));
        } else {
            QCOMPARE(box.kind, BoxKind::Warning);
            QCOMPARE(box.title, QStringLiteral("Not found"));
            QCOMPARE(box.text,
                     QStringLiteral("❌  '%1' not found on PATH.\nEnter the full path to ffmpeg.")
                         .arg(fill(looked_for)));
        }
        // A check saves nothing and reports no status.
        QVERIFY(!QFileInfo::exists(t.prefs_path));
        // The result of a check goes to its box alone.
        QVERIFY(t.statuses.isEmpty());
        QCOMPARE(t.tab->confirm_label()->text(), QString());
    }

    // ---- Save

    void save_writes_every_value_data()
    {
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("ffprobe");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("crf");
        QTest::addColumn<int>("preset_downs"); // negative: presses of the Up key
        // Holds the five keys that the form edits; the test lays them over the defaults to get the
        // whole file.
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty paths")
            << ""
            << ""
            << ""
            << "23" << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 23, "default_preset": "medium"})");
        // Entries of nothing but blanks count as empty: the programs fall back to their plain
        // names, and the output folder stays empty.
        QTest::newRow("blank paths")
            << "   "
            << "  "
            << "    "
            << " 23 " << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 23, "default_preset": "medium"})");
        // Blanks are cut at the ends but kept inside, as in "My Videos". One Down from medium
        // gives slow, and 0 is the lowest CRF allowed.
        QTest::newRow("values trimmed")
            << "  /opt/ff/bin/ffmpeg "
            << " /opt/ff/bin/ffprobe"
            << " /home/me/My Videos  "
            << "0" << 1 << QByteArray(R"({"ffmpeg_path": "/opt/ff/bin/ffmpeg",
                             "ffprobe_path": "/opt/ff/bin/ffprobe",
                             "output_folder": "/home/me/My Videos", "default_crf": 0,
                             "default_preset": "slow"})");
        // Cut off, not rounded: 22.9 is stored as 22 and not 23.
        QTest::newRow("a fraction counts by its whole part")
            << "ffmpeg"
            << "ffprobe"
            << ""
            << "22.9" << 0 << QByteArray(R"({"ffmpeg_path": "ffmpeg", "ffprobe_path": "ffprobe",
                             "output_folder": "", "default_crf": 22, "default_preset": "medium"})");
        // Five presses of Up take the preset from index 5, medium, to index 0, ultrafast; 51 is
        // the highest CRF allowed.
        QTest::newRow("top of the range, first preset")
            << "ffmpeg6"
            << "ffprobe6"
            << "/home/zoë/Vidéos"
            << "51" << -5 << QByteArray(R"({"ffmpeg_path": "ffmpeg6", "ffprobe_path": "ffprobe6",
                             "output_folder": "/home/zoë/Vidéos", "default_crf": 51,
                             "default_preset": "ultrafast"})");
    }
    void save_writes_every_value()
    {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, ffprobe);
        QFETCH(QString, output);
        QFETCH(QString, crf);
        QFETCH(int, preset_downs);
        QFETCH(QByteArray, expected);
        SettingsUnderTest t;
        BoxRecorder boxes;
        type_into(t.tab->ffmpeg_entry(), ffmpeg);
        type_into(t.tab->ffprobe_entry(), ffprobe);
        type_into(t.tab->output_picker()->entry(), output);
        t.type_crf(crf);
        // The sign picks the key and the size gives the number of presses: -5 is five times Up, 0
        // leaves medium.
        for (int i = 0; i < std::abs(preset_downs); ++i)
            QTest::keyClick(t.tab->preset_box(), preset_downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::mouseClick(t.tab->save_button(), Qt::LeftButton);

        QVERIFY(boxes.boxes.isEmpty());
        const Json saved = t.saved();
        // Starting from the defaults brings in the keys that the row doesn't name, so a Save that
        // dropped or changed one of them fails the comparison.
        Json want = prefs_defaults();
        want.update(Json::parse(expected.toStdString()));
        // All seven keys in their order, the two that Settings doesn't edit untouched.
        QCOMPARE(QString::fromStdString(saved.dump()), QString::fromStdString(want.dump()));
        // The preferences in memory must agree with the file, or the running program would go on
        // with old values.
        QCOMPARE(QString::fromStdString(t.prefs.all().dump()), QString::fromStdString(want.dump()));
        QCOMPARE(t.tab->confirm_label()->text(), QStringLiteral("✅  Saved"));
        QCOMPARE(t.statuses, QStringList{QStringLiteral("Settings saved.")});
        // The entries keep what was typed; the stored fallbacks show at the next start.
        QCOMPARE(t.tab->ffmpeg_entry()->text(), ffmpeg);
        QCOMPARE(t.tab->ffprobe_entry()->text(), ffprobe);
    }

    void save_refuses_a_bad_crf_data()
    {
        QTest::addColumn<QString>("crf");
        // Takes the place of %1 in the warning, after "from 0 to 51, ".
        QTest::addColumn<QString>("why");
        QTest::newRow("fraction below 0") << "-1.5"
                                          << "not '-1.5'";
        QTest::newRow("above 51") << "52"
                                  << "not '52'";
        QTest::newRow("below 0") << "-1"
                                 << "not '-1'";
        QTest::newRow("words") << "abc"
                               << "not 'abc'";
        // Read as a floating-point number this would be 10 and within range, but that notation is
        // refused.
        QTest::newRow("exponent") << "1e1"
                                  << "not '1e1'";
        // Trimming works on the ends only, so " 23 " is accepted while a blank between digits is
        // not.
        QTest::newRow("two numbers") << "2 3"
                                     << "not '2 3'";
        // Blanks alone get a reason of their own, as quoting them would show the user nothing.
        QTest::newRow("empty") << "  "
                               << "the field is empty";
    }
    void save_refuses_a_bad_crf()
    {
        QFETCH(QString, crf);
        QFETCH(QString, why);
        // The stored values differ from those typed below, so even a partial save would show.
        SettingsUnderTest t(Json{{"ffmpeg_path", "/old/ffmpeg"}, {"default_crf", 30}});
        const QByteArray before = read_file(t.prefs_path);
        BoxRecorder boxes;
        type_into(t.tab->ffmpeg_entry(), QStringLiteral("/new/ffmpeg"));
        type_into(t.tab->output_picker()->entry(), QStringLiteral("/new/out"));
        t.type_crf(crf);
        // Moves medium to slow; the refused save must leave this choice in the form for the second
        // one to store.
        QTest::keyClick(t.tab->preset_box(), Qt::Key_Down);
        QTest::mouseClick(t.tab->save_button(), Qt::LeftButton);

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, BoxKind::Warning);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Invalid CRF"));
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("❌  Default CRF must be a number from 0 to 51, %1.\n"
                                "Nothing was saved.")
                     .arg(why));
        // Nothing written, in the file or in memory, and no confirmation.
        QCOMPARE(read_file(t.prefs_path), before);
        // A Save that set the paths before it looked at the CRF would leave "/new/ffmpeg" here,
        // even with the file untouched.
        QCOMPARE(t.prefs.text("ffmpeg_path"), QStringLiteral("/old/ffmpeg"));
        // Not among the stored values, so it must still be the empty default.
        QCOMPARE(t.prefs.text("output_folder"), QString());
        QCOMPARE(t.tab->confirm_label()->text(), QString());
        QVERIFY(t.statuses.isEmpty());
        // The form keeps what was typed, so the user can mend it and save again.
        QCOMPARE(t.tab->crf_box()->text(), crf);
        // Just the CRF is mended; the paths and the preset checked below come from what was
        // entered before the refusal.
        t.type_crf(QStringLiteral("18"));
        QTest::mouseClick(t.tab->save_button(), Qt::LeftButton);
        // Still the one box from the refusal: the second save raised none.
        QCOMPARE(boxes.boxes.size(), 1);
        const Json saved = t.saved();
        QCOMPARE(saved["ffmpeg_path"], Json("/new/ffmpeg"));
        QCOMPARE(saved["output_folder"], Json("/new/out"));
        QCOMPARE(saved["default_crf"], Json(18));
        QCOMPARE(saved["default_preset"], Json("slow"));
        // Two clicks on Save but one status, from the click that saved.
        QCOMPARE(t.statuses, QStringList{QStringLiteral("Settings saved.")});
    }

    // A second save while the confirmation shows must not prolong it. If the time were 3000 ms,
    // the second save would come at about 1000 and the look at 3200: the label is empty by then if
    // the first save's clearing counts, but would still be filled if the second had put the
    // clearing off to 4000.
    void confirmation_clears_in_the_time_of_the_first_save()
    {
        SettingsUnderTest t;
        QLabel *label = t.tab->confirm_label();
        QTest::mouseClick(t.tab->save_button(), Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("✅  Saved"));
        // Looks at the label just after the first save's time is up. Timers fire in the order
        // of their deadlines, so it sees what that save's clearing left.
        QString seen_after_first = QStringLiteral("not looked");
        QTimer look;
        look.setSingleShot(true);
        // Qt's default coarse timers may be off by 5 %, which over a few seconds could use up much
        // of the 200 ms margin.
        look.setTimerType(Qt::PreciseTimer);
        // The lambda holds references to locals declared before the timer. The timer is therefore
        // destroyed first and can't fire into variables that are gone. If it never fired, the text
        // would still be "not looked" and fail the check for an empty one.
        connect(&look, &QTimer::timeout, [&] { seen_after_first = label->text(); });
        look.start(SettingsTab::CONFIRM_MS + 200);

        // qWait keeps handling events, so the clearing and the look both go on counting; a plain
        // sleep would hold them up.
        QTest::qWait(SettingsTab::CONFIRM_MS / 3);
        // A new value, so that the file can show that the second save was written too.
        type_into(t.tab->ffmpeg_entry(), QStringLiteral("/second/ffmpeg"));
        QTest::mouseClick(t.tab->save_button(), Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("✅  Saved"));

        // A single-shot timer turns inactive when it fires, so this waits for the look to have
        // happened.
        QTRY_VERIFY_WITH_TIMEOUT(!look.isActive(), 2 * SettingsTab::CONFIRM_MS);
        QCOMPARE(seen_after_first, QString());
        // Each save reports its own status, even though they share one showing of the
        // confirmation.
        QCOMPARE(t.statuses.size(), 2);
        QCOMPARE(t.saved()["ffmpeg_path"], Json("/second/ffmpeg"));
    }
};

// Makes the application object and runs the slots. The class has Q_OBJECT inside a .cpp file, so
// the code that moc generates for it has to be included below.
QTEST_MAIN(TestSettingsTab)
#include "tst_settings_tab.moc"
