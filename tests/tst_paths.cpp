/*
 * Checks path splitting, folder scans, output folder choice, rename numbering, selection texts,
 * file identity and the temporary file behind an output. Qt Test runs the private slots in order;
 * a slot ending in _data fills a table first, and the slot it is named after then runs once per
 * row, fetching columns by name. The tests that need real files build them in a QTemporaryDir of
 * their own, deleted when the slot returns, so no test depends on what another left behind.
 */
#include "core/paths.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void stems_and_suffixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        // The suffix comes back in lower case while the stem keeps its spelling, so suffixes can
        // be compared with a lower-case list such as the one in the scan test.
        QTest::newRow("plain") << "holiday.MOV"
                               << "holiday"
                               << ".mov";
        QTest::newRow("two dots") << "a.b.mp4"
                                  << "a.b"
                                  << ".mp4";
        QTest::newRow("leading dot only") << ".mp4"
                                          << ".mp4"
                                          << "";
        // The split is at the last dot: the two leading dots stay in the stem, and only ".mp4" is
        // cut off.
        QTest::newRow("leading dots then ext") << "..a.mp4"
                                               << "..a"
                                               << ".mp4";
        QTest::newRow("no dot") << "README"
                                << "README"
                                << "";
        // A trailing dot belongs to neither part, so stem plus suffix does not always rebuild the
        // name: "clip." gives "clip" and "".
        QTest::newRow("trailing dot") << "clip."
                                      << "clip"
                                      << "";
    }
    void stems_and_suffixes()
    {
        QFETCH(QString, name);
        QTEST(file_stem(name), "stem");
        QTEST(name_suffix(name), "suffix");
    }

    void folder_scan_order_and_filters()
    {
        QTemporaryDir dir;
        // The names differ in case, digits, underscore and dots to pin down the order. "A.mov" and
        // "a.MOV" are different stems, so both exist even where case is ignored.
        for (const char *name : {"b.mov",
                                 "A.mov",
                                 "a.MOV",
                                 "10.mov",
                                 "2.mov",
                                 "notes.txt",
                                 ".mp4",
                                 "_x.mov",
                                 "a.b.mp4",
                                 "clip.mp4.txt"})
            write_file(dir.filePath(QString::fromLatin1(name)));
        // A folder whose name ends like a video. The expected lists contain it, so the scan judges
        // names alone and callers may get folders back.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("old.mp4")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        // Matches by name but lies one level down; its absence from the results shows that the
        // scan does not descend.
        write_file(dir.filePath(QStringLiteral("sub/deep.mov")));

        const QStringList video = {QStringLiteral(".mov"), QStringLiteral(".mp4")};
        const auto names = [](const QStringList &paths) {
            QStringList out;
            for (const QString &path : paths)
                out << base_name(path);
            return out;
        };
        QString error;
        const QStringList ending = scan_folder(dir.path(), video, ScanFilter::Ending, &error);
        QVERIFY(error.isEmpty());
        // The order is by character code, not by number or locale: "10" comes before "2" because
        // '1' < '2', then capitals, '_' and small letters. "a.MOV" precedes "a.b.mp4" because 'M'
        // (77) is less than 'b' (98). ".mp4" is listed because the whole name counts as an ending,
        // while "clip.mp4.txt" ends in something else.
        QCOMPARE(names(ending),
                 QStringList({".mp4",
                              "10.mov",
                              "2.mov",
                              "A.mov",
                              "_x.mov",
                              "a.MOV",
                              "a.b.mp4",
                              "b.mov",
                              "old.mp4"}));
        QCOMPARE(ending.first(), dir.path() + QStringLiteral("/.mp4"));
        // A suffix needs a dot that is neither first nor last.
        QCOMPARE(names(scan_folder(dir.path(), video, ScanFilter::Suffix)),
                 QStringList(
                     {"10.mov", "2.mov", "A.mov", "_x.mov", "a.MOV", "a.b.mp4", "b.mov", "old.mp4"}));
    }

    void folder_scan_reports_unreadable_folder()
    {
        // An empty list could also mean a folder without matches, so the error text is what tells
        // the two apart.
        QString error;
        QVERIFY(scan_folder(QStringLiteral("/nonexistent-kettlereel"),
                            {QStringLiteral(".mp4")},
                            ScanFilter::Ending,
                            &error)
                    .isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void output_folder_rules_data()
    {
        // The rule travels as an int and is cast back in output_folder_rules, so the enum need not
        // be known to Qt's type system.
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        const int A = int(OutputRule::A), B = int(OutputRule::B);
        QTest::newRow("A empty") << A << ""
                                 << "/v/clip.mp4"
                                 << "/v";
        QTest::newRow("A blank") << A << "  "
                                 << "/v/clip.mp4"
                                 << "/v";
        // This is where the rules part: A returns relative text as it stands, while B joins it to
        // the source's folder, so "exports" becomes "/v/exports".
        QTest::newRow("A relative") << A << "exports"
                                    << "/v/clip.mp4"
                                    << "exports";
        // Blanks around the text are trimmed before it is used.
        QTest::newRow("A absolute") << A << " /out "
                                    << "/v/clip.mp4"
                                    << "/out";
        QTest::newRow("B empty") << B << ""
                                 << "/v/clip.mp4"
                                 << "/v";
        QTest::newRow("B relative") << B << "exports"
                                    << "/v/clip.mp4"
                                    << "/v/exports";
        QTest::newRow("B absolute") << B << "/out"
                                    << "/v/clip.mp4"
                                    << "/out";
        QTest::newRow("B relative, relative source") << B << "ex"
                                                     << "v/c.mp4"
                                                     << "v/ex";
        // A bare file name has no folder part, and the result is an empty string rather than ".".
        QTest::newRow("B bare source") << B << ""
                                       << "clip.mp4"
                                       << "";
        // The root already ends in a slash, so the join must not add another: "/ex", not "//ex".
        QTest::newRow("B root source") << B << "ex"
                                       << "/clip.mp4"
                                       << "/ex";
    }
    void output_folder_rules()
    {
        QFETCH(int, rule);
        QFETCH(QString, text);
        QFETCH(QString, source);
        QTEST(output_folder(OutputRule(rule), text, source), "folder");
    }

    void ensure_folder_creates_parents_or_says_why()
    {
        QTemporaryDir dir;
        QVERIFY(ensure_folder(dir.filePath(QStringLiteral("a/b/c"))));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
        // A plain file in the way: no folder can be made beneath it, and the file itself must not
        // pass for an existing folder.
        write_file(dir.filePath(QStringLiteral("blocker")));
        QString error;
        QVERIFY(!ensure_folder(dir.filePath(QStringLiteral("blocker/out")), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!ensure_folder(dir.filePath(QStringLiteral("blocker")), &error));
    }

    void rename_numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("001") << "001" << QStringList{"001", "002", "003"};
        QTest::newRow("1") << "1" << QStringList{"001", "002", "003"};
        QTest::newRow("empty") << "" << QStringList{"001", "002", "003"};
        QTest::newRow("blanks around 7") << " 7 " << QStringList{"007", "008", "009"};
        // Three digits is a minimum width, not a limit, so the number after 999 grows to four.
        QTest::newRow("999") << "999" << QStringList{"999", "1000", "1001"};
        QTest::newRow("letters") << "abc" << QStringList{"001", "002", "003"};
        QTest::newRow("fraction") << "1.5" << QStringList{"001", "002", "003"};
        QTest::newRow("plus sign") << "+42" << QStringList{"042", "043", "044"};
        // The minus sign counts towards the width of three: -2 gives "-02", and counting up passes
        // through "000".
        QTest::newRow("negative") << "-2" << QStringList{"-02", "-01", "000"};
        QTest::newRow("big negative") << "-123" << QStringList{"-123", "-122", "-121"};
        // Twenty digits exceed qint64, so this is treated like text that is no number, and
        // counting starts at 1.
        QTest::newRow("too big") << "99999999999999999999" << QStringList{"001", "002", "003"};
    }
    void rename_numbers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        qint64 counter = parse_start_number(text);
        for (const QString &number : numbers)
            QCOMPARE(rename_number(counter++), number);
    }

    void selection_summary_texts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << 0 << "No files selected";
        QTest::newRow("one") << 1 << "1 file(s): a.mp4";
        QTest::newRow("two") << 2 << "2 file(s): a.mp4, b.mp4";
        // Two names are shown and the rest counted: 5 - 2 = 3 more.
        QTest::newRow("five") << 5 << "5 file(s): a.mp4, b.mp4 … +3 more";
    }
    void selection_summary_texts()
    {
        QFETCH(int, count);
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/v/%1.mp4").arg(QChar(u'a' + i));
        QTEST(selection_summary(paths), "summary");
    }

    void file_identity_sees_through_links_and_spellings()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.mp4"));
        write_file(real);
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("link.mp4"))));
        FileId a, b, c;
        QVERIFY(file_id(real, &a));
        QVERIFY(file_id(dir.filePath(QStringLiteral("link.mp4")), &b));
        // The folder must exist before the next lookup, because the system walks into "sub" before
        // ".." leads back out; without it the path would not resolve.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(file_id(dir.path() + QStringLiteral("/./sub/../real.mp4"), &c));
        QCOMPARE(a, b);
        QCOMPARE(a, c);
        QVERIFY(!file_id(dir.filePath(QStringLiteral("none.mp4")), &c));
    }

    void pending_output_commits_or_leaves_the_old_file()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("clip_compressed.mp4"));
        write_file(out, "previous good output");

        // A failed job: the old output stays and no temporary file is left.
        PendingOutput failed;
        QVERIFY(failed.reserve(out));
        // The temporary file sits beside its output, hence on the same filesystem, where a rename
        // can replace the old file without copying.
        QCOMPARE(folder_part(failed.temp_path()), dir.path());
        QVERIFY(failed.temp_path().endsWith(QStringLiteral(".mp4")));
        // Reserving creates the file at once, which claims the name until commit or discard.
        QVERIFY(QFileInfo::exists(failed.temp_path()));
        write_file(failed.temp_path(), "half");
        failed.discard();
        QCOMPARE(read_file(out), QByteArray("previous good output"));
        // Hidden files are listed too, so a leftover whose name starts with a dot would also be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"clip_compressed.mp4"});

        // A successful one replaces it, with the permissions any new file gets.
        PendingOutput ok;
        QVERIFY(ok.reserve(out));
        write_file(ok.temp_path(), "new output");
        QVERIFY(ok.commit());
        QCOMPARE(read_file(out), QByteArray("new output"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"clip_compressed.mp4"});
        // The mask can only be read by setting it, so it is put back straight away; it applies to
        // the whole process.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &info), 0);
        // With a mask of 022 this expects 0644. A file left with the owner-only 0600 usual for
        // temporary files would fail here.
        QCOMPARE(info.st_mode & 0777, 0666 & ~mask);

        // Two reservations for one name never share a file.
        PendingOutput x, y;
        QVERIFY(x.reserve(out) && y.reserve(out));
        QVERIFY(x.temp_path() != y.temp_path());
        x.discard();
        y.discard();

        // Its own ending when asked; a failed move leaves the temporary file to the caller.
        PendingOutput tone;
        // The third argument gives the temporary file an ending different from the final name's.
        QVERIFY(tone.reserve(dir.filePath(QStringLiteral("tone.m4r")), nullptr, ".m4a"));
        QVERIFY(tone.temp_path().endsWith(QStringLiteral(".m4a")));
        // Made after the reservation, this folder takes the final name, and a file cannot be
        // renamed over a folder, so the commit must fail.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tone.m4r")));
        QString error;
        QVERIFY(!tone.commit(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo::exists(tone.temp_path()));
        tone.discard();

        // Reserving does not create a missing parent folder; that has to exist beforehand, for
        // instance through ensure_folder.
        PendingOutput nowhere;
        QVERIFY(!nowhere.reserve(dir.filePath(QStringLiteral("missing/clip.mp4")), &error));
        QVERIFY(!error.isEmpty());
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
