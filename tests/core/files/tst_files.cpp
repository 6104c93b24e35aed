/*
 * Checks file naming, folder and tree scans, output placement, the Trash and the clean-up of
 * temporary files against real files in temporary folders. Slots ending in _data fill tables whose
 * rows drive the slot of the same name. A pending output is followed from reserve, through writing
 * its temporary file, to commit or discard, and the result is read back from disk. The journal
 * cases share a fixture that points the cache and temporary folders at its own, plants notes under
 * made-up or real process names, runs the clean-up and looks at what is left. Environment, umask
 * and journal belong to the whole process, so each case that changes them has to put them back.
 */
#include "core/files/file_system.h"
#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/files/pending_output.h"
#include "core/files/scan.h"
#include "core/files/temp_journal.h"
#include "core/files/trash.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a planted note says its instance ran, and whether that instance still runs.
enum class NoteSystem { Ours, OtherBoot, OtherNamespace, Unsaid };
enum class NoteProcess { Ended, Running };

// Given to chown as both user and group, so that a folder belongs to somebody other than the
// test's user. Only root can do that.
constexpr uid_t NOBODY = 65534;

// "<pid>-<start>": a process as a note names it, by its number and when it started.
QByteArray instanceOf(qint64 pid)
{
    // The second field of this line is the command's name in brackets, which may itself hold
    // spaces or brackets, so fields are counted only from the last closing bracket.
    const QByteArray line = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // Skipping the bracket and the space after it leaves the state, field 3 of the line, at index
    // 0, so index 19 is field 22, the start time. If the line is empty, value() gives an empty
    // start time instead of reading out of range.
    return QByteArray::number(pid) + '-' + line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// Names a process that really existed and is gone by the time this returns, so a note under this
// name belongs to an instance that has ended.
QByteArray endedInstance()
{
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    process.waitForStarted();
    // Has to come before the kill: the entry under /proc vanishes with the process, and the start
    // time with it.
    const QByteArray instance = instanceOf(process.processId());
    process.kill();
    // Waits until the child is reaped; a killed but unreaped process would still have its entry
    // under /proc.
    process.waitForFinished();
    return instance;
}

// The highest resident memory of this process so far. It doesn't fall when memory is freed, so the
// difference of two calls shows only how far the peak rose between them.
long peakKilobytes()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this field in kilobytes, so it needs no conversion.
    return usage.ru_maxrss;
}

// A journal and a temporary folder of the test's own, and this instance's note afresh in it.
struct JournalFixture
{
    // The members are built before this body runs, so the environment already names the fixture's
    // folders when what an earlier case left of the journal is closed.
    JournalFixture() { closeTempJournal(); }
    // The body runs before the members go, so the journal is closed while its folder and the
    // environment naming it still stand.
    ~JournalFixture() { closeTempJournal(); }

    QString journal() const { return tempJournalFolder(); }
    // "-<boot>-<namespace>", as this instance's note names where it runs.
    QByteArray ownSystem()
    {
        // Noting a path is what brings this instance's note into being, so there is a name to read
        // below. Nothing is written at the path here.
        noteTempFile(dir.filePath(QStringLiteral(".kettlereel-own00001.mp4")));
        // The dash belongs to the prefix: without it, process 42 would also match a note of
        // process 4217.
        const QString prefix = QString::number(::getpid()) + u'-';
        for (const QString &name : QDir(journal()).entryList(QDir::Files)) {
            // Sections 0 and 1 are the process number and its start, so everything from section 2
            // on is where it ran: "42-977-<boot>-<namespace>" gives "-<boot>-<namespace>", with
            // the dash put back so that it can be appended to an instance.
            if (name.startsWith(prefix))
                return u'-' + name.section(u'-', 2).toLatin1();
        }
        return {};
    }
    // A note of `instance` naming these files of `dir`, made and last written `ageDays` ago.
    QString plant(const QByteArray &instance, const QStringList &files, int ageDays = 0)
    {
        QByteArray text;
        for (const QString &file : files) {
            // The file is really made, so that a case can tell a removed file from one left alone.
            writeFile(dir.filePath(file), "left");
            // One path to a line, percent-encoded except for the slashes: a line break inside a
            // file name becomes %0A and can't end the line early.
            text += QFile::encodeName(dir.filePath(file)).toPercentEncoding("/") + '\n';
        }
        const QString note = journal() + u'/' + QString::fromLatin1(instance);
        // A case may plant a note before this instance has noted anything, when the journal folder
        // need not exist yet.
        QDir().mkpath(journal());
        writeFile(note, text);
        // Comes last, since writing the text sets the modification time to now.
        age(note, ageDays);
        return note;
    }
    // Makes `note` last written `days` ago.
    static void age(const QString &note, int days)
    {
        QFile file(note);
        // The time is set through an open file, and reading is enough for that, so the note's text
        // stays as it is. A failed check marks the test as failed but returns only from this
        // helper, not from the case that called it.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                                 QFileDevice::FileModificationTime));
    }

    QTemporaryDir cache;
    // Holds the files that notes name. It is a folder apart from the one TMPDIR points at, which
    // lets a case place something outside the temporary folder.
    QTemporaryDir dir;
    QTemporaryDir temp;
    // Has to stay the last member: its initialiser reads the paths of two folders above, and as
    // the last built it is the first destroyed, while those folders still exist.
    ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())},
                  {"TMPDIR", QFile::encodeName(temp.path())}};
};

} // namespace

// Lets the table columns carry these enums, which QTest stores as QVariant. The macro specialises
// a template of the global namespace, so it can't stand inside the unnamed one.
Q_DECLARE_METATYPE(NoteSystem)
Q_DECLARE_METATYPE(NoteProcess)

class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    // The split is at the last dot, and the suffix comes back in lower case with its dot, so
    // "holiday.MOV" gives ".mov" while the stem keeps its case.
    void stemsAndSuffixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "holiday.MOV"
                               << "holiday"
                               << ".mov";
        QTest::newRow("two dots") << "a.b.mp4"
                                  << "a.b"
                                  << ".mp4";
        // A dot at the very start doesn't begin a suffix; the whole name is the stem.
        QTest::newRow("leading dot only") << ".mp4"
                                          << ".mp4"
                                          << "";
        QTest::newRow("leading dots then ext") << "..a.mp4"
                                               << "..a"
                                               << ".mp4";
        QTest::newRow("no dot") << "README"
                                << "README"
                                << "";
        // A dot at the end is dropped from the stem and gives no suffix, so stem and suffix
        // together don't rebuild this name.
        QTest::newRow("trailing dot") << "clip."
                                      << "clip"
                                      << "";
    }
    void stemsAndSuffixes()
    {
        QFETCH(QString, name);
        QTEST(fileStem(name), "stem");
        QTEST(nameSuffix(name), "suffix");
    }

    void folderScanOrderAndFilters()
    {
        QTemporaryDir dir;
        // Upper and lower case, digits, an underscore and a leading dot show the sort order;
        // "notes.txt" and "clip.mp4.txt" must be left out, the latter because its video ending is
        // not at the end.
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
            writeFile(dir.filePath(QString::fromLatin1(name)));
        // A folder with a video's name is listed by both filters below: the scan goes by the name
        // and doesn't ask what kind of entry it is.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("old.mp4")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        // Must not turn up in either list, as this scan doesn't go down into subfolders.
        writeFile(dir.filePath(QStringLiteral("sub/deep.mov")));

        const QStringList video = {QStringLiteral(".mov"), QStringLiteral(".mp4")};
        const auto names = [](const QStringList &paths) {
            QStringList out;
            for (const QString &path : paths)
                out << baseName(path);
            return out;
        };
        QString error;
        const QStringList ending = scanFolder(dir.path(), video, ScanFilter::Ending, &error);
        QVERIFY(error.isEmpty());
        // The order is by character code, not by language or number value: the dot, digits,
        // capitals, the underscore, then small letters. So "10.mov" comes before "2.mov", and
        // "a.MOV" before "a.b.mp4" because 'M' sorts before 'b'. The endings match whatever their
        // case.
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
        QCOMPARE(names(scanFolder(dir.path(), video, ScanFilter::Suffix)),
                 QStringList(
                     {"10.mov", "2.mov", "A.mov", "_x.mov", "a.MOV", "a.b.mp4", "b.mov", "old.mp4"}));
    }

    // An empty list alone could also mean a folder without videos; the error text is what tells
    // the two apart.
    void folderScanReportsUnreadableFolder()
    {
        QString error;
        QVERIFY(scanFolder(QStringLiteral("/nonexistent-kettlereel"),
                           {QStringLiteral(".mp4")},
                           ScanFilter::Ending,
                           &error)
                    .isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // A household tree: nested folders, same names in different folders, a hidden folder, a
    // linked folder and a link loop, a folder with a photo's name, a link to a file, a folder
    // that can't be read and an output folder inside the tree.
    void treeScanWalksWhatTheUserKeeps()
    {
        QTemporaryDir dir;
        // QTemporaryDir makes a folder that its owner alone may enter. This lets other users list
        // it and pass through it too.
        QFile::setPermissions(dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::ExeOther);
        const QString root = dir.filePath(QStringLiteral("Photos"));
        writeTree(root,
                  {"b.jpg",
                   "A.jpg",
                   "notes.txt",
                   "2024/a.jpg",
                   "2024/Summer/Day 2/x.jpg",
                   "2024/Summer/Day 1/y.jpg",
                   "2024/Summer/Day 1/x.jpg",
                   "2024/Empty/",
                   ".thumbs/t.jpg",
                   "folder.jpg/inner.jpg",
                   "locked/z.jpg",
                   "out/old.jpg",
                   "texts/readme.txt"});
        QVERIFY(QFile::link(root + QStringLiteral("/2024"), root + QStringLiteral("/link")));
        // Leads back to the top, so a scan that followed links to folders would go round in it.
        QVERIFY(QFile::link(root, root + QStringLiteral("/2024/loop")));
        QVERIFY(QFile::link(root + QStringLiteral("/b.jpg"), root + QStringLiteral("/linked.jpg")));
        // Named like a photo but leading to a folder: it must appear neither as a source nor as a
        // folder whose files are listed.
        QVERIFY(QFile::link(root + QStringLiteral("/2024"), root + QStringLiteral("/dir.jpg")));
        // Cuts the root and the slash after it, so "<root>/2024/a.jpg" becomes "2024/a.jpg" and
        // the lists below don't depend on the temporary folder's name.
        const auto below = [&root](const QStringList &paths) {
            QStringList out;
            for (const QString &path : paths)
                out << path.mid(root.size() + 1);
            return out;
        };
        const QStringList photos = {QStringLiteral(".jpg")};

        TreeScan scan;
        {
            // The block ends the lock straight after this scan; the later scans count the photo in
            // this folder as a source.
            UnreadableFolder locked(root + QStringLiteral("/locked"));
            scan = scanTree(root, photos, ScanFilter::Suffix, root + QStringLiteral("/out"));
        }
        // One folder that can't be read is not a failure of the scan: it still counts as complete,
        // without an error, and the folder is reported separately.
        QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
        QVERIFY(scan.complete);
        // In each folder its own files come first and its subfolders after them, so "2024/a.jpg"
        // stands before "2024/Summer" although a capital S sorts before a small a. A link to a
        // file is kept under the link's own name; hidden folders and links to folders are absent.
        QCOMPARE(below(scan.sources),
                 QStringList({"A.jpg",
                              "b.jpg",
                              "linked.jpg",
                              "2024/a.jpg",
                              "2024/Summer/Day 1/x.jpg",
                              "2024/Summer/Day 1/y.jpg",
                              "2024/Summer/Day 2/x.jpg",
                              "folder.jpg/inner.jpg"}));
        // The sources lying directly in the root: "A.jpg", "b.jpg" and the link "linked.jpg".
        QCOMPARE(scan.topCount, 3);
        // Counts the folders directly below the root with a source somewhere inside, here "2024"
        // and "folder.jpg". The days under "2024/Summer" add nothing, nor does "texts", which has
        // no photo.
        QCOMPARE(scan.subfolders, 2);
        QCOMPARE(scan.unreadable.size(), 1);
        // Each entry pairs the folder's full path with the reason it could not be read.
        QCOMPARE(scan.unreadable.first().first, root + QStringLiteral("/locked"));
        QVERIFY(!scan.unreadable.first().second.isEmpty());

        // Without an output folder to leave out, its files are sources like the rest.
        scan = scanTree(root, photos, ScanFilter::Suffix);
        QVERIFY(below(scan.sources).contains(QStringLiteral("out/old.jpg")));
        // "locked", which can be read again, and "out" join "2024" and "folder.jpg".
        QCOMPARE(scan.subfolders, 4);
        // The output folder may be the top itself: outputs beside their sources.
        QCOMPARE(scanTree(root, photos, ScanFilter::Suffix, root).sources.size(), 10);

        // Set before the scan starts, so the result doesn't depend on timing. The deadline below
        // is likewise already over when its scan begins.
        std::atomic_bool stop = true;
        QVERIFY(!scanTree(root, photos, ScanFilter::Suffix, {}, &stop).complete);
        QVERIFY(
            !scanTree(root, photos, ScanFilter::Suffix, {}, nullptr, QDeadlineTimer(0)).complete);
        // A top folder that isn't there is an error of the whole scan, unlike a folder further
        // down that can't be read.
        QVERIFY(
            !scanTree(root + QStringLiteral("/none"), photos, ScanFilter::Suffix).error.isEmpty());
    }

    // An output counts as done if it is a file and its modification time is not earlier than its
    // source's. The fixed times put it before, level with and after the source in turn.
    void upToDateOutputs()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("a.mov"));
        const QString output = dir.filePath(QStringLiteral("a_compressed.mp4"));
        writeFile(source);
        // Sets access and modification time to the same whole second, so that equal times are
        // exactly equal with no fraction left to differ.
        const auto setTime = [](const QString &path, qint64 seconds) {
            const timespec times[2] = {{seconds, 0}, {seconds, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        };
        setTime(source, 1'700'000'000);
        // The output doesn't exist yet at this point.
        QVERIFY(!isUpToDate(output, source));
        writeFile(output);
        setTime(output, 1'600'000'000);
        QVERIFY(!isUpToDate(output, source));
        // An output that keeps its source's date is done too.
        setTime(output, 1'700'000'000);
        QVERIFY(isUpToDate(output, source));
        setTime(output, 1'800'000'000);
        QVERIFY(isUpToDate(output, source));
        // The folder was changed just now and so is later than the source; it is refused for not
        // being a file, not for its age.
        QVERIFY(!isUpToDate(dir.path(), source));
        QVERIFY(!isUpToDate(output, dir.filePath(QStringLiteral("gone.mov"))));
    }

    // With a root, a tree of sources: the rules give the root's folder, and the source's folders
    // below the root are repeated under it.
    void outputFolderRules_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("root");
        // The columns hold the rules as plain integers, and the test casts them back to the enum.
        const int a = int(OutputRule::A), b = int(OutputRule::B);
        QTest::newRow("A empty") << a << ""
                                 << "/v/clip.mp4"
                                 << "/v"
                                 << "";
        // Blanks around the text don't count: two spaces act like an empty text, and " /out "
        // below like "/out".
        QTest::newRow("A blank") << a << "  "
                                 << "/v/clip.mp4"
                                 << "/v"
                                 << "";
        // Under rule A a relative text is passed back as it is, leaving it relative to the working
        // folder. The same text under rule B is joined to the source's folder and gives
        // "/v/exports".
        QTest::newRow("A relative") << a << "exports"
                                    << "/v/clip.mp4"
                                    << "exports"
                                    << "";
        QTest::newRow("A absolute") << a << " /out "
                                    << "/v/clip.mp4"
                                    << "/out"
                                    << "";
        QTest::newRow("B empty") << b << ""
                                 << "/v/clip.mp4"
                                 << "/v"
                                 << "";
        QTest::newRow("B relative") << b << "exports"
                                    << "/v/clip.mp4"
                                    << "/v/exports"
                                    << "";
        QTest::newRow("B absolute") << b << "/out"
                                    << "/v/clip.mp4"
                                    << "/out"
                                    << "";
        QTest::newRow("B relative, relative source") << b << "ex"
                                                     << "v/c.mp4"
                                                     << "v/ex"
                                                     << "";
        // A source named without a folder gives an empty folder, not "." or "/".
        QTest::newRow("B bare source") << b << ""
                                       << "clip.mp4"
                                       << ""
                                       << "";
        // The source's folder is "/" itself, and joining must not double the slash into "//ex".
        QTest::newRow("B root source") << b << "ex"
                                       << "/clip.mp4"
                                       << "/ex"
                                       << "";
        // The rule gives the root "/v", and the source's folders below it, "2024/x", are put back
        // on, which ends at the source's own folder.
        QTest::newRow("tree, empty: beside the source") << b << ""
                                                        << "/v/2024/x/c.jpg"
                                                        << "/v/2024/x"
                                                        << "/v";
        QTest::newRow("tree, absolute") << b << "/out"
                                        << "/v/2024/x/c.jpg"
                                        << "/out/2024/x"
                                        << "/v";
        QTest::newRow("tree, top source") << a << "/out"
                                          << "/v/c.jpg"
                                          << "/out"
                                          << "/v";
        // The relative text is joined to the root, not to the source's folder: "/v" and "ex" give
        // "/v/ex", then "2024" follows. Taken from the source's folder it would be "/v/2024/ex".
        QTest::newRow("tree, B relative: beside the top") << b << "ex"
                                                          << "/v/2024/c.jpg"
                                                          << "/v/ex/2024"
                                                          << "/v";
        QTest::newRow("tree, A relative: working folder") << a << "ex"
                                                          << "/v/2024/c.jpg"
                                                          << "ex/2024"
                                                          << "/v";
        // The slash at the root's end must neither cost the first letter of "2024" nor put a
        // second slash into the result.
        QTest::newRow("tree, root with a slash") << b << "/out"
                                                 << "/v/2024/c.jpg"
                                                 << "/out/2024"
                                                 << "/v/";
    }

    void outputFolderRules()
    {
        QFETCH(int, rule);
        QFETCH(QString, text);
        QFETCH(QString, source);
        QFETCH(QString, root);
        QTEST(outputFolder(OutputRule(rule), text, source, root), "folder");
    }

    void ensureFolderCreatesParentsOrSaysWhy()
    {
        QTemporaryDir dir;
        QVERIFY(ensureFolder(dir.filePath(QStringLiteral("a/b/c"))));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
        writeFile(dir.filePath(QStringLiteral("blocker")));
        QString error;
        // A plain file stands where a parent folder would have to be, so nothing can be made below
        // it.
        QVERIFY(!ensureFolder(dir.filePath(QStringLiteral("blocker/out")), &error));
        QVERIFY(!error.isEmpty());
        // That the path exists is not enough: it has to be a folder.
        QVERIFY(!ensureFolder(dir.filePath(QStringLiteral("blocker")), &error));
    }

    // Numbers are filled with zeros to a width of three and grow beyond it when needed. Text that
    // isn't a whole number, or is empty, starts the count at 1.
    void renameNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("001") << "001" << QStringList{"001", "002", "003"};
        QTest::newRow("1") << "1" << QStringList{"001", "002", "003"};
        QTest::newRow("empty") << "" << QStringList{"001", "002", "003"};
        QTest::newRow("blanks around 7") << " 7 " << QStringList{"007", "008", "009"};
        QTest::newRow("999") << "999" << QStringList{"999", "1000", "1001"};
        QTest::newRow("letters") << "abc" << QStringList{"001", "002", "003"};
        QTest::newRow("fraction") << "1.5" << QStringList{"001", "002", "003"};
        QTest::newRow("plus sign") << "+42" << QStringList{"042", "043", "044"};
        // The minus sign takes one of the three places, so -2 is "-02", and counting up passes
        // through "000".
        QTest::newRow("negative") << "-2" << QStringList{"-02", "-01", "000"};
        QTest::newRow("big negative") << "-123" << QStringList{"-123", "-122", "-121"};
        // More than a 64-bit integer can hold, so it counts as unreadable and the start falls back
        // to 1, not to the largest number.
        QTest::newRow("too big") << "99999999999999999999" << QStringList{"001", "002", "003"};
    }
    void renameNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        qint64 counter = parseStartNumber(text);
        // The counter goes up after each use, so the first number checked is the parsed start
        // itself.
        for (const QString &number : numbers)
            QCOMPARE(renameNumber(counter++), number);
    }

    void selectionSummaryTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << 0 << "No files selected";
        QTest::newRow("one") << 1 << "1 file(s): a.mp4";
        QTest::newRow("two") << 2 << "2 file(s): a.mp4, b.mp4";
        // At most two names are spelled out and the rest are counted: 5 - 2 = 3 more.
        QTest::newRow("five") << 5 << "5 file(s): a.mp4, b.mp4 … +3 more";
    }
    void selectionSummaryTexts()
    {
        QFETCH(int, count);
        QStringList paths;
        // Makes "/v/a.mp4", "/v/b.mp4" and so on; the summary is expected to show the names
        // without their folder.
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/v/%1.mp4").arg(QChar(u'a' + i));
        QTEST(selectionSummary(paths), "summary");
    }

    void fileIdentitySeesThroughLinksAndSpellings()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.mp4"));
        writeFile(real);
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("link.mp4"))));
        FileId a, b, c;
        QVERIFY(fileId(real, &a));
        QVERIFY(fileId(dir.filePath(QStringLiteral("link.mp4")), &b));
        // The spelling below goes through "sub" and back out, which the system resolves only if
        // that folder exists.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(fileId(dir.path() + QStringLiteral("/./sub/../real.mp4"), &c));
        QCOMPARE(a, b);
        QCOMPARE(a, c);
        QVERIFY(!fileId(dir.filePath(QStringLiteral("none.mp4")), &c));
        // Three spellings of one file are one identity; a missing file has none.
        QCOMPARE(fileIds({real,
                          dir.filePath(QStringLiteral("link.mp4")),
                          dir.path() + QStringLiteral("/./sub/../real.mp4"),
                          dir.filePath(QStringLiteral("none.mp4"))}),
                 QSet<FileId>{a});
    }

    void pendingOutputCommitsOrLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("clip_compressed.mp4"));
        writeFile(out, "previous good output");

        // A failed job: the old output stays and no temporary file is left.
        PendingOutput failed;
        QVERIFY(failed.reserve(out));
        // The temporary file lies in the output's own folder, so that taking the final name is a
        // rename within one file system rather than a copy.
        QCOMPARE(folderPart(failed.tempPath()), dir.path());
        QVERIFY(failed.tempPath().endsWith(QStringLiteral(".mp4")));
        // Reserving makes the file at once, which is what holds the name against a second
        // reservation.
        QVERIFY(QFileInfo::exists(failed.tempPath()));
        writeFile(failed.tempPath(), "half");
        failed.discard();
        QCOMPARE(readFile(out), QByteArray("previous good output"));
        // Hidden entries are listed too, since temporary names begin with a dot and a leftover
        // would otherwise go unseen.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"clip_compressed.mp4"});

        // A successful one takes the name, with the permissions any new file gets; the old
        // output goes to the Trash.
        const QTemporaryDir data;
        // Points the user's Trash at a folder of the test's own, so the displaced output doesn't
        // land in the real one. It has to be in place before the commit.
        const ScopedEnv xdg{{"XDG_DATA_HOME", QFile::encodeName(data.path())}};
        PendingOutput ok;
        QVERIFY(ok.reserve(out));
        writeFile(ok.tempPath(), "new output");
        QVERIFY(ok.commit());
        QCOMPARE(readFile(out), QByteArray("new output"));
        QCOMPARE(ok.displaced(), PendingOutput::Displaced::ToTrash);
        QCOMPARE(readFile(data.filePath(QStringLiteral("Trash/files/clip_compressed.mp4"))),
                 QByteArray("previous good output"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"clip_compressed.mp4"});
        // The umask can be read only by setting it, so it is set to 0 for a moment and put back by
        // the next call.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &info), 0);
        // With a umask of 022, for example, this expects 0644: the finished output must not keep
        // narrower permissions from its time as a temporary file.
        QCOMPARE(info.st_mode & 0777, 0666 & ~mask);

        // Two reservations for one name never share a file.
        PendingOutput x, y;
        QVERIFY(x.reserve(out) && y.reserve(out));
        QVERIFY(x.tempPath() != y.tempPath());
        x.discard();
        y.discard();

        // Its own ending when asked; a failed move leaves the temporary file to the caller.
        PendingOutput tone;
        // The last argument gives the temporary file an ending of its own, while the final name
        // keeps ".m4r".
        QVERIFY(tone.reserve(dir.filePath(QStringLiteral("tone.m4r")), nullptr, ".m4a"));
        QVERIFY(tone.tempPath().endsWith(QStringLiteral(".m4a")));
        tone.discard();
        // A name the file system can't hold.
        QVERIFY(tone.reserve(dir.filePath(QString(300, u'x') + QStringLiteral(".m4r")),
                             nullptr,
                             ".m4a"));
        QString error;
        // Reserving worked because the temporary name is not built from the 300 letters; the
        // trouble shows only when the file is to take its final name.
        QVERIFY(!tone.commit(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo::exists(tone.tempPath()));
        tone.discard();

        PendingOutput nowhere;
        // Reserving doesn't make a missing folder; it fails and says why.
        QVERIFY(!nowhere.reserve(dir.filePath(QStringLiteral("missing/clip.mp4")), &error));
        QVERIFY(!error.isEmpty());
    }

    // A folder linked to another disk: the file goes to that disk's own Trash at its top, where
    // file managers look, and the record names where the file really lay, below that top.
    void trashThroughASymlinkedFolderOnAnotherDisk()
    {
        const QString disk = QStringLiteral("/dev/shm");
        struct stat diskInfo;
        struct stat parentInfo;
        const QTemporaryDir other(disk + QStringLiteral("/kettlereel-test-XXXXXX"));
        // A device number different from that of "/dev" shows that "/dev/shm" is mounted as a file
        // system of its own. Without that, its top would not be where a Trash belongs.
        if (!other.isValid() || ::stat("/dev/shm", &diskInfo) != 0
            || ::stat("/dev", &parentInfo) != 0 || diskInfo.st_dev == parentInfo.st_dev)
            QSKIP("needs /dev/shm as a file system of its own");
        const QTemporaryDir home;
        struct stat homeInfo;
        QVERIFY(::stat(QFile::encodeName(home.path()).constData(), &homeInfo) == 0);
        // The link has to cross from one file system to another, or the home Trash would serve.
        if (homeInfo.st_dev == diskInfo.st_dev)
            QSKIP("needs the temporary folder on another file system than /dev/shm");
        const ScopedEnv xdg{{"XDG_DATA_HOME", QFile::encodeName(home.filePath("data"))}};
        QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("Pictures"))));
        QVERIFY(QFile::link(other.filePath(QStringLiteral("Pictures")),
                            home.filePath(QStringLiteral("Pictures"))));
        // Taken from the random name of the temporary folder: the Trash on this disk is shared
        // with whatever else the user runs, and a common name could be taken there and come back
        // numbered.
        const QString name = baseName(other.path()) + QStringLiteral(".jpg");
        writeFile(other.filePath(QStringLiteral("Pictures/") + name), "old output");

        QVERIFY(moveToTrash(home.filePath(QStringLiteral("Pictures/") + name)));
        // The per-user Trash at the top of a file system, as the freedesktop.org Trash rules name
        // it.
        const QString trash = disk + QStringLiteral("/.Trash-") + QString::number(::getuid());
        const QString infoPath = trash + QStringLiteral("/info/") + name
                                 + QStringLiteral(".trashinfo");
        // Both files are read and then removed before anything is compared, because a failed
        // comparison leaves the function at once and would leave them behind in the shared Trash.
        const QByteArray info = readFile(infoPath);
        const QByteArray trashed = readFile(trash + QStringLiteral("/files/") + name);
        QFile::remove(trash + QStringLiteral("/files/") + name);
        QFile::remove(infoPath);
        QCOMPARE(trashed, QByteArray("old output"));
        // The path is relative to the top of the disk and names the real folder, with no sign of
        // the link in the home folder it was reached through.
        QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(baseName(other.path()))
                                 + "/Pictures/" + QFile::encodeName(name) + '\n'),
                 info.constData());
        QVERIFY(QDir(other.filePath(QStringLiteral("Pictures")))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // What stands under an output's name is never destroyed: a file goes to the Trash; a
    // folder, or a file the Trash can't take, stays, and the output takes the next free number.
    void pendingOutputNeverDestroysAFile_data()
    {
        QTest::addColumn<QString>("standing"); // "file" or "folder"
        QTest::addColumn<bool>("trashWorks");
        QTest::addColumn<QStringList>("taken"); // numbered names taken already
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<int>("displaced");
        QTest::addColumn<QString>("trashedAs");
        const int toTrash = int(PendingOutput::Displaced::ToTrash);
        const int keptAside = int(PendingOutput::Displaced::KeptAside);
        QTest::newRow("a file, to the Trash")
            << "file" << true << QStringList() << "IMG_001.jpg" << toTrash << "IMG_001.jpg";
        // The Trash holds this name already, so the old file is numbered there while the output
        // still gets the name it asked for.
        QTest::newRow("a file, to a Trash that holds one of its name")
            << "file" << true << QStringList() << "IMG_001.jpg" << toTrash << "IMG_001 (2).jpg";
        QTest::newRow("a file the Trash can't take")
            << "file" << false << QStringList() << "IMG_001 (2).jpg" << keptAside << "";
        // "(2)" belongs to another photo, which must stay untouched, so the search goes on to
        // "(3)".
        QTest::newRow("the next number taken too")
            << "file" << false << QStringList{"IMG_001 (2).jpg"} << "IMG_001 (3).jpg" << keptAside
            << "";
        // A folder is not moved even though the Trash works: the output gives way instead.
        QTest::newRow("a folder") << "folder" << true << QStringList() << "IMG_001 (2).jpg"
                                  << keptAside << "";
    }

    void pendingOutputNeverDestroysAFile()
    {
        QFETCH(QString, standing);
        QFETCH(bool, trashWorks);
        QFETCH(QStringList, taken);
        QFETCH(QString, savedAs);
        QFETCH(int, displaced);
        QFETCH(QString, trashedAs);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("IMG_001.jpg"));
        if (standing == u"file")
            writeFile(out, "the user's own photo");
        else
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("IMG_001.jpg")));
        for (const QString &name : taken)
            writeFile(dir.filePath(name), "another photo");
        // A data folder below a plain file can't be made: no Trash there.
        writeFile(dir.filePath(QStringLiteral("plain")), "");
        const QString data = trashWorks ? dir.filePath(QStringLiteral("data"))
                                        : dir.filePath(QStringLiteral("plain/data"));
        const ScopedEnv xdg{{"XDG_DATA_HOME", QFile::encodeName(data)}};
        // True only for the row that expects a numbered name in the Trash. A record without its
        // file is planted there, and that alone must be enough to count the name as taken.
        if (trashedAs != u"IMG_001.jpg" && trashWorks) {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/Trash/info")));
            writeFile(data + QStringLiteral("/Trash/info/IMG_001.jpg.trashinfo"), "earlier");
        }

        PendingOutput output;
        QVERIFY(output.reserve(out));
        writeFile(output.tempPath(), "new");
        QVERIFY(output.commit());
        QCOMPARE(int(output.displaced()), displaced);
        // The path asked for stays known after the output was saved elsewhere, so a caller can see
        // that the two differ.
        QCOMPARE(output.wantedPath(), out);
        QCOMPARE(output.finalPath(), dir.filePath(savedAs));
        QCOMPARE(readFile(dir.filePath(savedAs)), QByteArray("new"));
        for (const QString &name : taken)
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("another photo"));
        if (standing == u"folder")
            QVERIFY(QFileInfo(out).isDir());
        else if (trashWorks) {
            // Where a file manager finds it, and what it needs to put it back.
            QCOMPARE(readFile(data + QStringLiteral("/Trash/files/") + trashedAs),
                     QByteArray("the user's own photo"));
            // The record holds the full path, percent-encoded apart from its slashes, then the
            // date. The date's value changes with each run, so only its label is checked.
            const QByteArray info = readFile(data + QStringLiteral("/Trash/info/") + trashedAs
                                             + QStringLiteral(".trashinfo"));
            QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(out, "/")
                                     + "\nDeletionDate="),
                     info.constData());
        } else
            QCOMPARE(readFile(out), QByteArray("the user's own photo"));
        // Whatever became of the old entry, no temporary file may remain after a commit.
        QVERIFY(QDir(dir.path())
                    .entryList({QStringLiteral(".kettlereel-*")}, QDir::Hidden | QDir::Files)
                    .isEmpty());
    }

    // Too long a name is cut in the middle of its stem: what starts it, what ends it (the
    // tab's suffix, the rename number) and the extension stay, and no character is split.
    void longNamesFitTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ending");
        QTest::newRow("fits as it is") << "holiday_converted.jpg"
                                       << "holiday_converted.jpg";
        QTest::newRow("long latin stem") << QString(300, u'a') + "_converted.jpg"
                                         << "aaaaaaaaaaaaaa_converted.jpg";
        // The limit is in bytes, not letters: 200 letters of two bytes and an ending of 15 make
        // 415 bytes in 215 characters, so a cut that counted characters would let this through.
        QTest::newRow("two-byte letters") << QString(200, QChar(0xe9)) + "_compressed.mp4"
                                          << "_compressed.mp4";
        // Each of these takes four bytes on disk and two units in a QString, so a cut between the
        // two units would leave half a character.
        QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x8e\x89").repeated(90)
                                      + "_davinci.mov"
                               << "_davinci.mov";
        // The stem ends in the rename number. Cutting at the end of the stem would drop it and
        // give files of one series the same name.
        QTest::newRow("rename number") << QString(260, u'P') + "0007.jpg"
                                       << "PPPPPPPPPPPPPPPPPPPP0007.jpg";
        // The 251 letters and ".jpg" fill 255 bytes exactly; the five characters of " (12)" are
        // what goes over, and they have to survive.
        QTest::newRow("numbered") << numberedName(QString(251, u'x') + ".jpg", 12) << "x (12).jpg";
    }

    void longNamesFitTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, ending);
        const QString fitted = fitFileName(name);
        const QByteArray bytes = QFile::encodeName(fitted);
        // 255 bytes is the longest single name that common Linux file systems take.
        QVERIFY2(bytes.size() <= 255, qPrintable(fitted));
        QVERIFY2(fitted.endsWith(ending), qPrintable(fitted));
        QCOMPARE(fitted.left(3), name.left(3));
        QCOMPARE(QFile::decodeName(bytes), fitted); // no half characters
        if (QFile::encodeName(name).size() <= 255)
            QCOMPARE(fitted, name);
        else
            QVERIFY(fitted.contains(QStringLiteral("…")));
        // Fitting a fitted name changes nothing, so it doesn't matter if a name passes through
        // here twice.
        QCOMPARE(fitFileName(fitted), fitted);
        // A file of that name can be made.
        QTemporaryDir dir;
        QFile file(dir.filePath(fitted));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    // A name that is not valid text can't be opened by what it reads as: left out, and named.
    void namesThatAreNotText()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // The byte e9 followed by a dot is not valid UTF-8. These names are made with system
        // calls, because QFile starts from text and could not produce them.
        for (const QByteArray &name : {QByteArray("/caf\xe9.mp4"), QByteArray("/ok.mp4")})
            QVERIFY(::close(::open((folder + name).constData(), O_CREAT | O_WRONLY, 0600)) == 0);
        QVERIFY(::mkdir((folder + "/sub").constData(), 0700) == 0);
        QVERIFY(::mkdir((folder + "/d\xff").constData(), 0700) == 0);
        QVERIFY(::close(::open((folder + "/sub/n\xe4.mp4").constData(), O_CREAT | O_WRONLY, 0600))
                == 0);
        const QStringList video{QStringLiteral(".mp4")};

        QStringList bad;
        QCOMPARE(scanFolder(dir.path(), video, ScanFilter::Suffix, nullptr, &bad),
                 QStringList{dir.filePath(QStringLiteral("ok.mp4"))});
        // Each byte that can't be read appears as the replacement character. The result can be
        // shown to the user but doesn't open the file.
        QCOMPARE(bad, QStringList{QStringLiteral("caf\uFFFD.mp4")});

        const TreeScan tree = scanTree(dir.path(), video, ScanFilter::Suffix);
        QCOMPARE(tree.sources, QStringList{dir.filePath(QStringLiteral("ok.mp4"))});
        // Names are given relative to the top, and a folder is marked by a slash at its end. The
        // subfolder "sub" is still searched, and its one bad name carries the folder in front.
        QCOMPARE(tree.badNames,
                 QStringList({QStringLiteral("caf\uFFFD.mp4"),
                              QStringLiteral("d\uFFFD/"),
                              QStringLiteral("sub/n\uFFFD.mp4")}));
        // QDir can't remove what it can't name.
        for (const QByteArray &name : {QByteArray("/caf\xe9.mp4"), QByteArray("/sub/n\xe4.mp4")})
            ::unlink((folder + name).constData());
        ::rmdir((folder + "/d\xff").constData());
    }

    // Temporary outputs are noted as they are made; what an instance that no longer runs
    // noted is removed by the next, but only ever temporary outputs, and never those of an
    // instance still running.
    void orphanedTempFilesGo()
    {
        JournalFixture f;
        QCOMPARE(f.journal(), f.cache.path() + QStringLiteral("/kettlereel/pending"));

        PendingOutput mine;
        QVERIFY(mine.reserve(f.dir.filePath(QStringLiteral("clip_compressed.mp4"))));
        const QStringList notes = QDir(f.journal()).entryList(QDir::Files);
        QCOMPARE(notes.size(), 1);
        // The note holds the path in the same percent-encoded form that planted notes use.
        QVERIFY(readFile(f.journal() + u'/' + notes.first())
                    .contains(QFile::encodeName(mine.tempPath()).toPercentEncoding("/")));

        // An instance that has ended, one whose number now belongs to another process, and
        // one that still runs.
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        // Adds to the note this process already has, so the journal still holds a single note of
        // its own.
        const QByteArray system = f.ownSystem();
        // Of these three only two may be removed: "holiday.jpg" is named in the note but doesn't
        // have the name of a temporary output. The third has a line break in its name and checks
        // that the path is decoded.
        f.plant(endedInstance() + system,
                {QStringLiteral(".kettlereel-dead0001.mp4"),
                 QStringLiteral("holiday.jpg"),
                 QStringLiteral(".kettlereel-odd\nname.jpg")});
        // The process number is in use, but a start of 1 is not when this process started, so the
        // note has to count as that of an ended instance.
        f.plant(QByteArray::number(running.processId()) + "-1" + system,
                {QStringLiteral(".kettlereel-reused01.mp4")});
        f.plant(instanceOf(running.processId()) + system,
                {QStringLiteral(".kettlereel-alive001.mp4")});

        // The two temporary files of the ended instance and the one under the reused number.
        QCOMPARE(removeOrphanedTempFiles(), 3);
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-dead0001.mp4"))));
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-odd\nname.jpg"))));
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-reused01.mp4"))));
        QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("holiday.jpg"))));
        QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-alive001.mp4"))));
        QVERIFY(QFile::exists(mine.tempPath()));
        // The notes of both ended instances are gone, although "holiday.jpg", named in one of
        // them, still exists.
        QCOMPARE(QDir(f.journal()).entryList(QDir::Files).size(), 2); // mine and the running one's
        running.kill();
        running.waitForFinished();

        // A clean exit takes its note with it.
        mine.discard();
        closeTempJournal();
        // What is left is the planted note of the other process; it was killed above, but no
        // clean-up has run since.
        QCOMPARE(QDir(f.journal()).entryList(QDir::Files).size(), 1);
    }

    // A note is judged by its process only where that process would be seen: on this boot,
    // in this process namespace. Any other note (another machine or container sharing the
    // home, or one an older version wrote without saying where it ran) is cleared only once
    // a day has passed without a word in it.
    void notesAreJudgedWhereTheyRan_data()
    {
        QTest::addColumn<NoteSystem>("system");
        QTest::addColumn<NoteProcess>("process");
        QTest::addColumn<int>("ageDays");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("ours, ended") << NoteSystem::Ours << NoteProcess::Ended << 0 << true;
        QTest::newRow("ours, running") << NoteSystem::Ours << NoteProcess::Running << 0 << false;
        // Age doesn't count where the process can be looked up: a long encode may go for days
        // without a new line in its note.
        QTest::newRow("ours, running for days")
            << NoteSystem::Ours << NoteProcess::Running << 3 << false;
        QTest::newRow("other boot") << NoteSystem::OtherBoot << NoteProcess::Ended << 0 << false;
        QTest::newRow("other namespace")
            << NoteSystem::OtherNamespace << NoteProcess::Ended << 0 << false;
        QTest::newRow("older version") << NoteSystem::Unsaid << NoteProcess::Ended << 0 << false;
        QTest::newRow("older version, running")
            << NoteSystem::Unsaid << NoteProcess::Running << 0 << false;
        // Cleared although a process of that number and start runs here: for a note from another
        // boot that says nothing, and two days of silence decide. The row below does the same for
        // a namespace.
        QTest::newRow("other boot, a day old")
            << NoteSystem::OtherBoot << NoteProcess::Running << 2 << true;
        QTest::newRow("other namespace, a day old")
            << NoteSystem::OtherNamespace << NoteProcess::Running << 2 << true;
        QTest::newRow("older version, a day old")
            << NoteSystem::Unsaid << NoteProcess::Ended << 2 << true;
    }
    void notesAreJudgedWhereTheyRan()
    {
        QFETCH(NoteSystem, system);
        QFETCH(NoteProcess, process);
        QFETCH(int, ageDays);
        QFETCH(bool, cleared);
        JournalFixture f;
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        QByteArray name = process == NoteProcess::Running ? instanceOf(running.processId())
                                                          : endedInstance();
        QByteArray own = f.ownSystem();
        // "-<boot>-<namespace>": the boot's 32 hexadecimal digits, the namespace's number.
        if (system == NoteSystem::OtherBoot)
            own.replace(1, 32, QByteArray(32, 'f'));
        else if (system == NoteSystem::OtherNamespace)
            own = own.left(34) + "1";
        // Without this part the name is just "<pid>-<start>", which doesn't say where the instance
        // ran.
        if (system != NoteSystem::Unsaid)
            name += own;
        const QString note = f.plant(name, {QStringLiteral(".kettlereel-judged01.mp4")}, ageDays);

        // The count is of files removed, and the note names one. File and note are then expected
        // to go or stay together.
        QCOMPARE(removeOrphanedTempFiles(), cleared ? 1 : 0);
        QCOMPARE(QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-judged01.mp4"))),
                 !cleared);
        QCOMPARE(QFile::exists(note), !cleared);
        // Ended only now, since the process has to be alive while its note is judged.
        running.kill();
        running.waitForFinished();
    }

    // However large a note, it is read a line at a time: a line longer than any path is
    // passed over, and the lines after it still count.
    void hugeNotesAreReadInLines()
    {
        JournalFixture f;
        // The name doesn't say where the instance ran, so the note is cleared only for its age,
        // hence the two days.
        const QString note = f.plant(endedInstance(),
                                     {QStringLiteral(".kettlereel-after001.mp4")},
                                     2);
        // 64 MB of one line before the real ones, costing no disk.
        const QByteArray lines = readFile(note);
        const qint64 hole = 64 * 1024 * 1024;
        const int fd = ::open(QFile::encodeName(note).constData(), O_WRONLY | O_TRUNC);
        QVERIFY(fd >= 0);
        // Writing past the end of the emptied file leaves a hole that reads as zero bytes, so the
        // first line is 64 MB long and ends at this line break.
        QCOMPARE(::pwrite(fd, "\n", 1, hole), ssize_t(1));
        // The real lines start one byte after the hole, just behind the line break.
        QCOMPARE(::pwrite(fd, lines.constData(), size_t(lines.size()), hole + 1),
                 ssize_t(lines.size()));
        ::close(fd);
        // The writes above made the note new again, and a fresh note of this kind would be left
        // alone.
        JournalFixture::age(note, 2);

        const long before = peakKilobytes();
        QCOMPARE(removeOrphanedTempFiles(), 1);
        // The limit is half the length of the long line, so reading the note or that line into
        // memory as a whole would go over it.
        QVERIFY2(peakKilobytes() - before < 32 * 1024,
                 qPrintable(QStringLiteral("%1 kB more").arg(peakKilobytes() - before)));
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral(".kettlereel-after001.mp4"))));
        QVERIFY(!QFile::exists(note));
    }

    // At exit a note stays while a file it names is still there (a photo still being written
    // as the window went), so that the next start removes that file; it goes once they are
    // all gone.
    void closeKeepsTheNoteWhileItsFilesStay()
    {
        JournalFixture f;
        PendingOutput done;
        QVERIFY(done.reserve(f.dir.filePath(QStringLiteral("a.jpg"))));
        // Once committed, the temporary file has taken its final name, so the path noted for it no
        // longer exists and doesn't hold the note back.
        QVERIFY(done.commit());
        PendingOutput writing;
        QVERIFY(writing.reserve(f.dir.filePath(QStringLiteral("b.jpg"))));
        const QStringList notes = QDir(f.journal()).entryList(QDir::Files);
        QCOMPARE(notes.size(), 1);

        closeTempJournal();
        // The temporary file of the second output still exists, so the same note has to be there
        // after closing.
        QCOMPARE(QDir(f.journal()).entryList(QDir::Files), notes);
        writing.discard();
        // The journal can be closed again after the last file has gone, and this time nothing
        // keeps the note.
        closeTempJournal();
        QCOMPARE(QDir(f.journal()).entryList(QDir::Files), QStringList());
    }

    // The folders of x264's statistics that a size-limited encode leaves when it is killed
    // go like temporary outputs; but only the program's own, directly in a temporary folder,
    // and only the plain files in them.
    void orphanedPassFoldersGo()
    {
        JournalFixture f;
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("keep.txt")), "mine");
        const QString temp = f.temp.path();
        const auto folder = [&](const QString &path, const QStringList &files) {
            QVERIFY(QDir().mkpath(path));
            for (const QString &file : files)
                writeFile(path + u'/' + file, "stats");
        };
        const QString plain = temp + QStringLiteral("/kettlereel-passes-aaaaaa");
        folder(plain, {QStringLiteral("x264-0.log"), QStringLiteral("x264-0.log.mbtree")});
        // The right name in the right place, but one entry is a link to a file elsewhere. Neither
        // the link nor its target may be removed.
        const QString linked = temp + QStringLiteral("/kettlereel-passes-bbbbbb");
        folder(linked, {QStringLiteral("x264-0.log")});
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep.txt")),
                            linked + QStringLiteral("/x264-0.log.mbtree")));
        // Here the pass folder itself is a link; following it would reach the files of the folder
        // it points at.
        const QString link = temp + QStringLiteral("/kettlereel-passes-cccccc");
        QVERIFY(QFile::link(outside.path(), link));
        // The right name, but not in the folder TMPDIR points at.
        const QString deeper = f.dir.filePath(QStringLiteral("kettlereel-passes-dddddd"));
        folder(deeper, {QStringLiteral("x264-0.log")});
        // In the temporary folder, but without the start that marks a folder as the program's own.
        const QString other = temp + QStringLiteral("/passes-eeeeee");
        folder(other, {QStringLiteral("x264-0.log")});
        const QString foreign = temp + QStringLiteral("/kettlereel-passes-ffffff");
        folder(foreign, {QStringLiteral("x264-0.log")});
        // Only root can give the folder away. Run by anyone else, it stays the user's own and is
        // expected to be cleaned up like the plain one.
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(foreign).constData(), NOBODY, NOBODY), 0);
        QByteArray text;
        for (const QString &path : {plain, linked, link, deeper, other, foreign})
            text += QFile::encodeName(path).toPercentEncoding("/") + '\n';
        // Written by hand rather than planted, because planting would make plain files below the
        // fixture's folder under the names listed. Asking for the system part also makes the
        // journal folder this is written to.
        const QString note = f.journal() + u'/'
                             + QString::fromLatin1(endedInstance() + f.ownSystem());
        writeFile(note, text);

        removeOrphanedTempFiles();
        QVERIFY(!QFileInfo::exists(plain));
        // The plain file goes; the link stays, and with it the folder.
        QVERIFY(!QFileInfo::exists(linked + QStringLiteral("/x264-0.log")));
        // Asks about the link itself, since an existence check would follow it to the target.
        QVERIFY(QFileInfo(linked + QStringLiteral("/x264-0.log.mbtree")).isSymLink());
        QCOMPARE(readFile(outside.filePath(QStringLiteral("keep.txt"))), QByteArray("mine"));
        QVERIFY(QFileInfo(link).isSymLink());
        for (const QString &path : {deeper, other})
            QVERIFY(QFileInfo::exists(path + QStringLiteral("/x264-0.log")));
        // Left in place when it belongs to another user, removed when the chown above could not be
        // done.
        QCOMPARE(QFileInfo::exists(foreign + QStringLiteral("/x264-0.log")), root);
        // The note goes even though some of the folders it names were left: they are not the
        // clean-up's to remove, and keeping the note would not change that.
        QVERIFY(!QFileInfo::exists(note));
    }

    void numberedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("numbered");
        // The number goes between stem and extension, after a space, so the file keeps its type.
        QTest::newRow("plain") << "a.jpg"
                               << "a (2).jpg";
        QTest::newRow("no extension") << "notes"
                                      << "notes (2)";
        // Would come out wrong if the name were used as a pattern for QString::arg(), which
        // replaces such markers.
        QTest::newRow("place markers are text") << "%1 %2.png"
                                                << "%1 %2 (2).png";
    }

    void numberedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, numbered);
        QCOMPARE(numberedName(name, 2), numbered);
    }
};

// Runs the slots under a QCoreApplication, so the tests need no display. The include below brings
// in the moc output, which a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
