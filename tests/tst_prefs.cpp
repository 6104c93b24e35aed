/*
 * Exercises the preferences store against a real file in a temporary home directory and compares
 * the saved bytes as well as the values read back. HOME is pointed at that directory before the
 * first test, so it is shared process state, and the file is removed after each test so that the
 * next one starts without it. A test typically writes a file or calls a setter, then checks the
 * file or what a fresh Prefs loads from it. Standard output is captured where a test cares whether
 * loading or saving prints anything.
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
    CaptureStdout()
        : m_old(std::cout.rdbuf(m_buffer.rdbuf()))
    {}
    // The old buffer goes back before m_buffer is destroyed; otherwise std::cout would keep a
    // pointer to a dead buffer.
    ~CaptureStdout() { std::cout.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_buffer.str()); }

private:
    // Must stay declared before m_old, whose initialiser already uses this stream's buffer.
    std::ostringstream m_buffer;
    std::streambuf *m_old;
};

// Compared byte for byte, so key order, the two-space indent and the absent final newline all
// matter.
static const QByteArray DEFAULT_FILE = "{\n"
                                       "  \"ffmpeg_path\": \"ffmpeg\",\n"
                                       "  \"ffprobe_path\": \"ffprobe\",\n"
                                       "  \"output_folder\": \"\",\n"
                                       "  \"default_crf\": 23,\n"
                                       "  \"default_preset\": \"medium\",\n"
                                       "  \"default_audio\": \"pcm_s16le\",\n"
                                       "  \"theme\": \"dark\"\n"
                                       "}";

class TestPrefs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QByteArray m_oldHome;

    QString file() const { return m_home.filePath(QStringLiteral(".kettlereel_prefs.json")); }

private slots:
    void initTestCase()
    {
        // Saved before HOME is overwritten, for cleanupTestCase to put back.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // If this comparison fails, Qt Test runs none of the tests, so they cannot write to a
        // preferences file outside the temporary directory.
        QCOMPARE(prefsFile(), file());
    }
    void cleanupTestCase() { qputenv("HOME", m_oldHome); }
    void cleanup() { QFile::remove(file()); }

    void defaultsWithoutFile()
    {
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QCOMPARE(defaultPrefsJson(), DEFAULT_FILE);
        QCOMPARE(prefs.defaultCrf(), 23);
        QCOMPARE(prefs.ffmpegPath(), QStringLiteral("ffmpeg"));
        QCOMPARE(prefs.text("no_such_key", QStringLiteral("fallback")), QStringLiteral("fallback"));
        // isNull() is needed because QCOMPARE treats a null and an empty QString as equal.
        QVERIFY(prefs.text("no_such_key").isNull());
        QVERIFY(!QFileInfo::exists(file()));
        QVERIFY(out.text().isEmpty());
    }

    void firstSetWritesEveryKeyByteForByte()
    {
        Prefs prefs;
        // 23 is already the default, so this also shows that setting an unchanged value still
        // writes the file.
        prefs.setDefaultCrf(23);
        QCOMPARE(readFile(file()), DEFAULT_FILE);
    }

    void mergeKeepsOrderAndExtraKeys()
    {
        // The known keys come out in default order, with 30 in the default_crf slot, followed by
        // the unknown zeta and alpha in the order they had here.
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

    void nullIsNotAbsent()
    {
        writeFile(file(), R"({"output_folder": null})");
        Prefs prefs;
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
        // Cut off after a complete pair: the 30 must not leak into the result, which still has 23.
        QTest::newRow("invalid json") << QByteArray("{\"default_crf\": 30,");
        QTest::newRow("array") << QByteArray("[1, 2, 3]");
        QTest::newRow("bare number") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"ffmpeg\"");
        QTest::newRow("empty") << QByteArray();
        // The explicit length is needed because the data starts with a NUL byte, where a plain C
        // string would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    }
    void badFilesGiveDefaultsSilently()
    {
        QFETCH(QByteArray, contents);
        writeFile(file(), contents);
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QVERIFY(out.text().isEmpty());
        // The next save replaces the bad file.
        prefs.setDefaultPreset(QStringLiteral("medium"));
        QCOMPARE(readFile(file()), DEFAULT_FILE);
    }

    void unreadablePathGivesDefaults()
    {
        // A directory in the file's place cannot be read as a file, even by root.
        QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral(".kettlereel_prefs.json")));
        CaptureStdout out;
        Prefs prefs;
        QCOMPARE(prefs.toJson(), DEFAULT_FILE);
        QVERIFY(out.text().isEmpty());
        // Removed here because QFile::remove() in cleanup() does not delete directories, and a
        // leftover would break later tests.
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
        // Non-ASCII characters are saved as lower-case UTF-16 escapes, so the clapper board,
        // U+1F3AC, becomes the pair d83c, dfac.
        QVERIFY(bytes.contains(
            R"("output_folder": "/home/zo\u00eb/Vid\u00e9os/\u5bb6\u65cf/\ud83c\udfac clips")"));
        // Without the cast, a signed char holding 0x80 or more would be negative and pass the
        // check.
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
        // A lone 0xeb before the quote is not valid UTF-8, so this row needs the Latin-1 reading
        // to give ë.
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
            // By default SIGXFSZ ends the process; when ignored, the oversized write returns an
            // error instead.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = oldLimit;
            // Lowering just the soft limit lets it be raised again afterwards. The 500-character
            // folder alone exceeds 64 bytes.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
            prefs.setOutputFolder(QString(500, u'x'));
            // Limit and handler are restored before any check, since a failing check returns from
            // the test at once.
            setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY2(out.text().startsWith(QLatin1String("[Prefs] Could not save: ")),
                 qPrintable(out.text()));
        QVERIFY(out.text().endsWith(u'\n'));
        QCOMPARE(out.text().count(u'\n'), 1);
        // The new value stays in memory although it could not be saved.
        QCOMPARE(prefs.outputFolder(), QString(500, u'x'));
        QCOMPARE(readFile(file()), oldFile);
        // One entry means no temporary file was left behind. The Hidden flag is needed because the
        // name starts with a dot.
        QCOMPARE(QDir(m_home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(Prefs().defaultCrf(), 30);
        QCOMPARE(Prefs().outputFolder(), QString());
    }

    void unwritableHome()
    {
        const QByteArray home = qgetenv("HOME");
        // Directories cannot be created under /proc, even by root, so the save has to fail.
        qputenv("HOME", "/proc/kettlereel-no-such-home");
        CaptureStdout out;
        Prefs prefs;
        prefs.setDefaultPreset(QStringLiteral("slow"));
        qputenv("HOME", home);
        QVERIFY(out.text().startsWith(QLatin1String("[Prefs] Could not save: ")));
        QCOMPARE(prefs.defaultPreset(), QStringLiteral("slow"));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
