/*
 * Exercises the preferences file end to end: loading, falling back to defaults, merging on save,
 * and keeping a file that could not be read. HOME points at a temporary folder for the whole run,
 * so a default-constructed Prefs works on a file the tests write and read back directly. Most
 * tests plant a file, build a Prefs, call a setter, and compare the bytes on disk with what the
 * instance reports. Failures are reported as a line on standard output, which is captured to check
 * both the message and the silence.
 */
#include "core/prefs.h"
#include "test_support.h"

#include <QtTest>

#include <csignal>
#include <iostream>
#include <sstream>
#include <sys/resource.h>

// Captures what the code under test prints on standard output.
class CaptureStdout
{
public:
    // Only what goes through std::cout is caught; output written straight to the file descriptor
    // is not.
    CaptureStdout()
        : m_old(std::cout.rdbuf(m_buffer.rdbuf()))
    {}
    // The stream must get its own buffer back before m_buffer is destroyed, or later output would
    // go into freed memory. A destructor's body runs before its members go, which gives that
    // order.
    ~CaptureStdout() { std::cout.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    // Has to stay declared before m_old: members are initialised in declaration order, and m_old's
    // initialiser already uses this buffer.
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};

// The exact bytes of a file with nothing changed: seven keys in fixed order, two spaces of indent,
// and no newline after the closing brace.
static const QByteArray DEFAULT_FILE = "{\n"
                                       "  \"ffmpeg_path\": \"ffmpeg\",\n"
                                       "  \"ffprobe_path\": \"ffprobe\",\n"
                                       "  \"output_folder\": \"\",\n"
                                       "  \"default_crf\": 23,\n"
                                       "  \"default_preset\": \"medium\",\n"
                                       "  \"default_audio\": \"pcm_s16le\",\n"
                                       "  \"theme\": \"dark\"\n"
                                       "}";

// Arrays nested `depth` deep.
static QByteArray nested(int depth)
{
    // For example, nested(3) is [[[]]]. Placed as a value inside an object, it sits one level
    // deeper than `depth`.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A valid file of exactly `size` bytes that sets the quality to 30.
static QByteArray padded(qint64 size)
{
    // The opening takes 28 bytes and the end 2, so padded(100) gets 70 filler characters. `size`
    // has to be at least 30.
    QByteArray bytes = R"({"default_crf": 30, "pad": ")";
    const QByteArray end = "\"}";
    bytes.append(QByteArray(size - bytes.size() - end.size(), 'x'));
    return bytes + end;
}

class TestPrefs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Put back in cleanupTestCase(), so the changed HOME doesn't outlast the tests.
    QByteArray m_oldHome;

    QString file() const { return m_home.filePath(QStringLiteral(".kettlereel_prefs.json")); }
    QString badFile() const { return file() + QStringLiteral(".bad"); }

private slots:
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // If the path resolved anywhere else, this failure would make Qt Test skip the test
        // functions, so they never write to a real user's preferences.
        QCOMPARE(prefsFile(), file());
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }
    // Runs after every test function and every data row, so each starts without a file.
    // QFile::remove() deletes a link but not its target, and can't delete a directory; tests that
    // create directories here remove them themselves.
    void cleanup()
    {
        QFile::remove(file());
        QFile::remove(badFile());
    }

    void defaultsWithoutFile()
    {
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QCOMPARE(defaultPrefsJson(), DEFAULT_FILE);
        QCOMPARE(prefs.defaultCrf(), 23);
        QCOMPARE(prefs.ffmpegPath(), QStringLiteral("ffmpeg"));
        QCOMPARE(prefs.text("no_such_key", QStringLiteral("fallback")), QStringLiteral("fallback"));
        // Without a fallback an unknown key gives a null string, which a check for emptiness alone
        // would not tell from a stored "".
        QVERIFY(prefs.text("no_such_key").isNull());
        // Building an instance and reading from it must not create the file; only a setter does.
        QVERIFY(!QFileInfo::exists(file()));
        QVERIFY(out.text().isEmpty());
    }

    void firstSetWritesEveryKeyByteForByte()
    {
        Prefs prefs;
        // The value equals the default, yet the file is still written: a setter doesn't skip the
        // save because nothing differs.
        prefs.setDefaultCrf(23);
        QCOMPARE(readFile(file()), DEFAULT_FILE);
    }

    void mergeKeepsOrderAndExtraKeys()
    {
        // default_crf lies between two unknown keys here. The save moves it to its fixed place
        // among the known keys and puts zeta and alpha after them, in the order they had.
        writeFile(file(), R"({"zeta": [1, {"b": null}], "default_crf": 30, "alpha": {}})");
        Prefs prefs;
        QCOMPARE(prefs.defaultCrf(), 30);
        QCOMPARE(prefs.defaultPreset(), QStringLiteral("medium"));
        prefs.setOutputFolder(QStringLiteral("/media/out"));
        QCOMPARE(readFile(file()),
                 QByteArray("{\n"
                            "  \"ffmpeg_path\": \"ffmpeg\",\n"
                            "  \"ffprobe_path\": \"ffprobe\",\n"
                            "  \"output_folder\": \"/media/out\",\n"
                            "  \"default_crf\": 30,\n"
                            "  \"default_preset\": \"medium\",\n"
                            "  \"default_audio\": \"pcm_s16le\",\n"
                            "  \"theme\": \"dark\",\n"
                            "  \"zeta\": [\n"
                            "    1,\n"
                            "    {\n"
                            "      \"b\": null\n"
                            "    }\n"
                            "  ],\n"
                            "  \"alpha\": {}\n"
                            "}"));
        // A later save keeps the extra keys where they are.
        prefs.setDefaultPreset(QStringLiteral("slow"));
        QVERIFY(readFile(file()).endsWith("  \"alpha\": {}\n}"));
        QVERIFY(readFile(file()).contains("  \"default_preset\": \"slow\",\n"));
    }

    // Two instances each save their own change over what the file holds at the time: neither
    // undoes the other's, and what neither changed stays as the file has it.
    void savesMergeOverTheFile()
    {
        writeFile(file(), R"({"default_crf": 30, "alpha": 1})");
        Prefs first;
        Prefs second;
        // Both instances loaded the preset as medium. This writes slow; the second instance's save
        // must not bring medium back, and the last save must not drop the folder that the second
        // one wrote.
        first.setDefaultPreset(QStringLiteral("slow"));
        second.setOutputFolder(QStringLiteral("/media/out"));
        first.setDefaultCrf(20);
        QCOMPARE(readFile(file()),
                 QByteArray("{\n"
                            "  \"ffmpeg_path\": \"ffmpeg\",\n"
                            "  \"ffprobe_path\": \"ffprobe\",\n"
                            "  \"output_folder\": \"/media/out\",\n"
                            "  \"default_crf\": 20,\n"
                            "  \"default_preset\": \"slow\",\n"
                            "  \"default_audio\": \"pcm_s16le\",\n"
                            "  \"theme\": \"dark\",\n"
                            "  \"alpha\": 1\n"
                            "}"));
        // What the save found is what the instance now holds.
        QCOMPARE(first.outputFolder(), QStringLiteral("/media/out"));
    }

    void nullIsNotAbsent()
    {
        writeFile(file(), R"({"output_folder": null})");
        Prefs prefs;
        // The key is present, but a null counts as having no text, so the caller's fallback is
        // used.
        QCOMPARE(prefs.text("output_folder", QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
        QCOMPARE(prefs.outputFolder(), QString());
        // The null is kept, not replaced by the default.
        prefs.setDefaultCrf(23);
        QVERIFY(readFile(file()).contains("  \"output_folder\": null,\n"));
    }

    void badFilesGiveDefaultsSilently_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("invalid json") << QByteArray("{\"default_crf\": 30,");
        // This row and the next two are well-formed JSON whose top level is no object, so parsing
        // without an error is not enough.
        QTest::newRow("array") << QByteArray("[1, 2, 3]");
        QTest::newRow("bare number") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"ffmpeg\"");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the first byte is zero; without it the array would end there
        // and repeat the empty row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
        QTest::newRow("50,000 nested brackets") << nested(50000);
        // The quality of 30 before the deep value would show up in the result if a reader kept the
        // part it had understood.
        QTest::newRow("a value nested 50,000 deep")
            << "{\"default_crf\": 30, \"x\": " + nested(50000) + "}";
        // The object itself is one level, so MAX_DEPTH arrays inside it reach MAX_DEPTH + 1.
        QTest::newRow("a value nested one past the bound")
            << "{\"default_crf\": 30, \"x\": " + nested(Prefs::MAX_DEPTH) + "}";
        QTest::newRow("one byte over the size bound") << padded(Prefs::MAX_FILE_BYTES + 1);
    }
    void badFilesGiveDefaultsSilently()
    {
        QFETCH(QByteArray, contents);
        writeFile(file(), contents);
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QVERIFY(out.text().isEmpty());
        // The next save replaces the bad file, and keeps it beside unless it held nothing.
        prefs.setDefaultPreset(QStringLiteral("medium"));
        // The preset just set is the default one, so the whole file must equal the defaults, with
        // nothing carried over from the bad contents.
        QCOMPARE(readFile(file()), DEFAULT_FILE);
        QCOMPARE(QFileInfo::exists(badFile()), !contents.isEmpty());
        if (!contents.isEmpty())
            QVERIFY(readFile(badFile()) == contents);
        QVERIFY(out.text().isEmpty());
    }

    // Real files at the bounds are read whole.
    void filesWithinTheBoundsAreRead_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("largest") << padded(Prefs::MAX_FILE_BYTES);
        QTest::newRow("deepest") << "{\"default_crf\": 30, \"x\": " + nested(Prefs::MAX_DEPTH - 1)
                                        + "}";
    }
    void filesWithinTheBoundsAreRead()
    {
        QFETCH(QByteArray, contents);
        writeFile(file(), contents);
        // 30 is not the default of 23, so this passes only when the file was really read.
        QCOMPARE(Prefs().defaultCrf(), 30);
    }

    // What a save writes, the next start reads.
    void savesStayWithinTheBounds()
    {
        writeFile(file(), "{\"default_crf\": 30, \"x\": " + nested(Prefs::MAX_DEPTH - 1) + "}");
        Prefs(file()).setDefaultPreset(QStringLiteral("slow"));
        Prefs deep;
        QCOMPARE(deep.defaultCrf(), 30);
        QCOMPARE(deep.defaultPreset(), QStringLiteral("slow"));

        // Written out with every setting and indented, this one would not be read back.
        const QByteArray large = padded(Prefs::MAX_FILE_BYTES - 100);
        // The file is 100 bytes under the bound, so it loads. Saving drops its 30 bytes around the
        // filler and writes 194 in their place, counting the other settings, the indent and the
        // line breaks: 100 under becomes 64 over, and the save must refuse.
        writeFile(file(), large);
        CaptureStdout out;
        Prefs prefs;
        prefs.setDefaultPreset(QStringLiteral("slow"));
        QVERIFY2(out.text().startsWith(
                     QStringLiteral("[Prefs] Could not save: the file would take ")),
                 qPrintable(out.text()));
        QCOMPARE(out.text().count(u'\n'), 1);
        QVERIFY(readFile(file()) == large);
        // A refused save still leaves the new value in the instance; only the disk keeps the old
        // state.
        QCOMPARE(prefs.defaultPreset(), QStringLiteral("slow"));
        // The file on disk was readable, so a refused save has no reason to set it aside.
        QVERIFY(!QFileInfo::exists(badFile()));
    }

    // A hand-edited value that the program can't use gives that setting's default; the other
    // settings of the file, and valid hand edits, are read as they are.
    void valuesOutsideTheirRangeGiveTheDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("read");
        // `stored` is raw JSON text put into the file as it stands: 30 is a number, while "\"30\""
        // is a string and of the wrong type for the quality.
        const auto row = [](const char *key, const QByteArray &stored, const QString &read) {
            QTest::addRow("%s: %s", key, stored.constData()) << key << stored << read;
        };
        row("default_crf", "1e300", "23");
        row("default_crf", "-1e300", "23");
        row("default_crf", "-1", "23");
        row("default_crf", "52", "23");
        row("default_crf", "9223372036854775807", "23");
        row("default_crf", "18446744073709551615", "23");
        // Cut to 32 bits this would become 0, a valid quality, so the range has to be checked
        // before the number is narrowed.
        row("default_crf", "-9223372036854775808", "23");
        row("default_crf", "\"30\"", "23");
        row("default_crf", "0", "0");
        row("default_crf", "51", "51");
        // The fraction is dropped, not rounded: rounding would give 52, which is out of range.
        row("default_crf", "51.9", "51");
        row("default_crf", "18", "18");
        row("default_preset", "\"placebo\"", "medium");
        row("default_preset", "\"Slow\"", "medium");
        row("default_preset", "\"\"", "medium");
        row("default_preset", "5", "medium");
        row("default_preset", "\"veryslow\"", "veryslow");
        row("default_preset", "\"ultrafast\"", "ultrafast");
        row("default_audio", "\"flac\"", "pcm_s16le");
        row("default_audio", "\"AAC\"", "pcm_s16le");
        row("default_audio", "true", "pcm_s16le");
        row("default_audio", "\"aac\"", "aac");
        row("default_audio", "\"copy\"", "copy");
        row("ffmpeg_path", "\"\"", "ffmpeg");
        // A path of nothing but spaces counts as empty.
        row("ffmpeg_path", "\"   \"", "ffmpeg");
        row("ffmpeg_path", "{}", "ffmpeg");
        row("ffmpeg_path", "\"/opt/ff/bin/ffmpeg\"", "/opt/ff/bin/ffmpeg");
        row("ffprobe_path", "\"\"", "ffprobe");
        row("ffprobe_path", "[\"ffprobe6\"]", "ffprobe");
        row("ffprobe_path", "\"ffprobe6\"", "ffprobe6");
        row("output_folder", "5", "");
        row("output_folder", "\"/media/out\"", "/media/out");
    }
    void valuesOutsideTheirRangeGiveTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        // A second, valid setting that is never the one under test. It shows that one unusable
        // value doesn't discard the rest of the file.
        const QByteArray other = key == QLatin1String("output_folder")
                                     ? QByteArray(R"("default_preset": "slow")")
                                     : QByteArray(R"("output_folder": "/home/zoë")");
        writeFile(file(), "{" + other + ", \"" + key.toUtf8() + "\": " + stored + "}");
        const Prefs prefs;
        // Every key used in the rows needs an entry here: a missing one would yield an empty
        // std::function, and calling that throws.
        const QHash<QString, std::function<QString()>> getters = {
            {"default_crf",
             [&] {
                 return QString::number(prefs.defaultCrf());
             }},
            {"default_preset",
             [&] {
                 return prefs.defaultPreset();
             }},
            {"default_audio",
             [&] {
                 return prefs.defaultAudio();
             }},
            {"ffmpeg_path",
             [&] {
                 return prefs.ffmpegPath();
             }},
            {"ffprobe_path",
             [&] {
                 return prefs.ffprobePath();
             }},
            {"output_folder",
             [&] {
                 return prefs.outputFolder();
             }},
        };
        QTEST(getters.value(key)(), "read");
        if (key == QLatin1String("output_folder"))
            QCOMPARE(prefs.defaultPreset(), QStringLiteral("slow"));
        else
            QCOMPARE(prefs.outputFolder(), QStringLiteral("/home/zoë"));
    }

    // The file found unreadable is kept by the save that replaces it, and only by that one.
    void unreadableFileIsKeptOnce()
    {
        // A readable file is never kept.
        writeFile(file(), R"({"default_crf": 30})");
        Prefs(file()).setDefaultPreset(QStringLiteral("slow"));
        QVERIFY(!QFileInfo::exists(badFile()));

        // The comma before the closing brace makes this invalid JSON, though a person can still
        // read the settings in it, which is why a copy is worth keeping.
        writeFile(file(), R"({"default_crf": 31, "default_preset": "slow",})");
        CaptureStdout out;
        Prefs prefs;
        prefs.setDefaultCrf(20);
        QCOMPARE(readFile(badFile()),
                 QByteArray(R"({"default_crf": 31, "default_preset": "slow",})"));
        QCOMPARE(Prefs().defaultCrf(), 20);

        // Later saves find their own file there and leave the kept one alone.
        writeFile(badFile(), "looked at and edited by its owner");
        // This instance is the one that met the unreadable file, so it must not go on treating the
        // file as unreadable after its first save. The next line checks the same for an instance
        // that loaded the good file.
        prefs.setDefaultPreset(QStringLiteral("fast"));
        Prefs().setOutputFolder(QStringLiteral("/media/out"));
        QCOMPARE(readFile(badFile()), QByteArray("looked at and edited by its owner"));

        // A newer unreadable file takes the place of the older one.
        writeFile(file(), "{\"default_crf\": 32");
        Prefs().setDefaultCrf(21);
        QCOMPARE(readFile(badFile()), QByteArray("{\"default_crf\": 32"));
        QCOMPARE(Prefs().defaultCrf(), 21);
        QVERIFY(out.text().isEmpty());
    }

    // A file linked from elsewhere (a dotfiles folder) stays whole where it lies.
    void unreadableLinkedFileIsKeptWhole()
    {
        QTemporaryDir dotfiles;
        const QString target = dotfiles.filePath(QStringLiteral("prefs.json"));
        writeFile(target, "{\"default_crf\": 30,");
        // The preferences path is now a link, and reading through it reaches the broken JSON.
        QVERIFY(QFile::link(target, file()));
        Prefs prefs;
        prefs.setDefaultCrf(20);
        QCOMPARE(readFile(target), QByteArray("{\"default_crf\": 30,"));
        // The link itself was moved to the .bad name, still pointing at its target, and the
        // preferences path became a plain file. Writing through the link would have overwritten
        // the owner's copy.
        QCOMPARE(QFileInfo(badFile()).symLinkTarget(), target);
        QVERIFY(!QFileInfo(file()).isSymLink());
        QCOMPARE(Prefs().defaultCrf(), 20);
    }

    // A save that could not keep the unreadable file leaves it in place and says so.
    void unreadableFileThatCannotBeKeptStays()
    {
        writeFile(file(), "{\"default_crf\": 30,");
        // A directory with something in it occupies the .bad name, so the file can't be renamed
        // over it.
        QVERIFY(QDir().mkpath(badFile() + QStringLiteral("/inside")));
        CaptureStdout out;
        Prefs prefs;
        prefs.setDefaultCrf(20);
        QCOMPARE(readFile(file()), QByteArray("{\"default_crf\": 30,"));
        QVERIFY2(out.text().startsWith(
                     QStringLiteral(
                         "[Prefs] Could not save: could not keep the unreadable file as %1: ")
                         .arg(badFile())),
                 qPrintable(out.text()));
        QCOMPARE(out.text().count(u'\n'), 1);
        QCOMPARE(prefs.defaultCrf(), 20);
        // cleanup() can't delete a directory, and one left here would block the .bad name for
        // later tests.
        QVERIFY(QDir(badFile()).removeRecursively());
    }

    void unreadablePathGivesDefaults()
    {
        // A directory exists under the file's name but can't be read as a file; that must count as
        // having no settings, without a message.
        QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral(".kettlereel_prefs.json")));
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QVERIFY(out.text().isEmpty());
        QVERIFY(QDir(file()).removeRecursively());
    }

    void nonAsciiRoundTrip()
    {
        const QString folder = QStringLiteral("/home/zoë/Vidéos/家族/🎬 clips");
        {
            Prefs prefs;
            prefs.setOutputFolder(folder);
        }
        const QByteArray bytes = readFile(file());
        QVERIFY(bytes.contains(
            R"("output_folder": "/home/zo\u00eb/Vid\u00e9os/\u5bb6\u65cf/\ud83c\udfac clips")"));
        // The cast matters: where char is signed, bytes from 0x80 up are negative and would pass
        // the comparison unnoticed.
        for (char c : bytes)
            QVERIFY(uchar(c) < 0x80);
        QCOMPARE(Prefs().outputFolder(), folder);
    }

    void handEditedEncodings_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("utf-8") << QByteArray("{\"output_folder\": \"/home/zo\xc3\xab\"}");
        QTest::newRow("utf-8 with bom")
            << QByteArray("\xef\xbb\xbf{\"output_folder\": \"/home/zo\xc3\xab\"}");
        // A lone 0xEB before the closing quote is not valid UTF-8, so this row needs the bytes to
        // be read as Latin-1 instead.
        QTest::newRow("latin-1") << QByteArray("{\"output_folder\": \"/home/zo\xeb\"}");
    }
    void handEditedEncodings()
    {
        QFETCH(QByteArray, contents);
        writeFile(file(), contents);
        QCOMPARE(Prefs().outputFolder(), QStringLiteral("/home/zoë"));
    }

    // Writes fail once the file-size limit is reached, also for root; the old file must stay.
    void failedSaveKeepsOldFile()
    {
        {
            Prefs prefs;
            prefs.setDefaultCrf(30);
        }
        const QByteArray oldFile = readFile(file());

        Prefs prefs;
        CaptureStdout out;
        {
            struct rlimit oldLimit;
            getrlimit(RLIMIT_FSIZE, &oldLimit);
            // By default this signal ends the process when a write passes the limit. Ignored, it
            // lets the write fail with an error that the save can report.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = oldLimit;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be set
            // again without privileges.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
            prefs.setOutputFolder(QString(500, u'x'));
            // Limit and handler are restored before any check, because a failed check returns at
            // once and would leave them in force for the rest of the run.
            setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY2(out.text().startsWith(QLatin1String("[Prefs] Could not save: ")),
                 qPrintable(out.text()));
        QVERIFY(out.text().endsWith(u'\n'));
        QCOMPARE(out.text().count(u'\n'), 1);
        QCOMPARE(prefs.outputFolder(), QString(500, u'x'));
        QCOMPARE(readFile(file()), oldFile);
        // The one entry is the old file, so the failed save left no partial file beside it. The
        // Hidden flag is needed because the name starts with a dot.
        QCOMPARE(QDir(m_home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(Prefs().defaultCrf(), 30);
        QCOMPARE(Prefs().outputFolder(), QString());
    }

    void unwritableHome()
    {
        const QByteArray home = qgetenv("HOME");
        // Nothing can be created under /proc, not even by root, so the save fails whoever runs the
        // tests.
        qputenv("HOME", "/proc/kettlereel-no-such-home");
        CaptureStdout out;
        Prefs prefs;
        prefs.setDefaultPreset(QStringLiteral("slow"));
        // Put back before the checks, since a failing one returns early and later tests would run
        // with the unusable home.
        qputenv("HOME", home);
        QVERIFY(out.text().startsWith(QLatin1String("[Prefs] Could not save: ")));
        QCOMPARE(prefs.defaultPreset(), QStringLiteral("slow"));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
