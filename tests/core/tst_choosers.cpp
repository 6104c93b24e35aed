/*
 * Exercises the file choosers from both sides: the arguments handed to kdialog and the path made
 * from its reply, plus the filter string for a dialog. Tests that launch kdialog first create a
 * FakeKdialog to stand in for it, and some steer its answer, exit code or hang through environment
 * variables held by ScopedEnv. Qt Test runs a test once per row of the _data method that shares
 * its name.
 */
#include "core/choosers.h"
#include "test_support.h"

#include <QtTest>

#include <memory>

class TestChoosers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:

    void kdialogCommands_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<FileTypes>("types");
        QTest::addColumn<QStringList>("args");
        const QString home = QDir::homePath();
        const QString video = VIDEO_PATTERNS;
        QTest::newRow("file, all files only")
            << int(ChooserMode::File) << ALL_FILES << QStringList{"--getopenfilename", home};
        QTest::newRow("file, video list") << int(ChooserMode::File) << VIDEO_TYPES
                                          << QStringList{"--getopenfilename", home, video};
        QTest::newRow("files, video list")
            << int(ChooserMode::Files) << VIDEO_TYPES
            << QStringList{"--getopenfilename", home, video, "--multiple", "--separate-output"};
        QTest::newRow("files, no list")
            << int(ChooserMode::Files) << FileTypes{}
            << QStringList{"--getopenfilename", home, "--multiple", "--separate-output"};
        QTest::newRow("save ignores the list")
            << int(ChooserMode::Save) << VIDEO_TYPES << QStringList{"--getsavefilename", home};
        QTest::newRow("folder") << int(ChooserMode::Folder) << VIDEO_TYPES
                                << QStringList{"--getexistingdirectory", home};
        // The all-files entry adds no pattern, while the other two lists are joined in order:
        // "*.jpg *.png" and "*.jpg" give "*.jpg *.png *.jpg".
        QTest::newRow("repeated patterns stay")
            << int(ChooserMode::File)
            << FileTypes{{"Photos", "*.jpg *.png"}, {"JPEG", "*.jpg"}, {"All files", "*.*"}}
            << QStringList{"--getopenfilename", home, "*.jpg *.png *.jpg"};
    }
    void kdialogCommands()
    {
        QFETCH(int, mode);
        QFETCH(FileTypes, types);
        QFETCH(QStringList, args);
        QCOMPARE(kdialogArgs(ChooserMode(mode), types), args);

        // The same list must also reach the launched process, which shows that browseKdialog
        // passes it on unaltered.
        FakeKdialog kdialog;
        browseKdialog(ChooserMode(mode), types);
        QCOMPARE(kdialog.args(), args);
    }

    void kdialogAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("exit_code");
        QTest::addColumn<QString>("result");
        QTest::newRow("chosen") << QByteArray("/home/me/clip.mov\n") << QByteArray("0")
                                << "/home/me/clip.mov";
        QTest::newRow("trimmed, trailing space too") << QByteArray("  /home/me/odd name.mov \n")
                                                     << QByteArray("0") << "/home/me/odd name.mov";
        // Both files exist, so a result cut to "pic.png" would name a real but different file. The
        // row passes only if the newline goes and the space stays.
        writeFile(m_tmp.filePath(QStringLiteral("pic.png")));
        writeFile(m_tmp.filePath(QStringLiteral("pic.png ")));
        QTest::newRow("a name that ends in a space, as it stands")
            << QFile::encodeName(m_tmp.filePath(QStringLiteral("pic.png ")) + u'\n')
            << QByteArray("0") << m_tmp.filePath(QStringLiteral("pic.png "));
        QTest::newRow("cancelled") << QByteArray("") << QByteArray("1") << "";
        // A non-zero exit code outweighs any path that was printed.
        QTest::newRow("failed with output") << QByteArray("/x.mov") << QByteArray("2") << "";
    }
    void kdialogAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, exit_code);
        QFETCH(QString, result);
        FakeKdialog kdialog;
        ScopedEnv env{{"FAKE_KDIALOG_ANSWER", answer}, {"FAKE_KDIALOG_EXIT", exit_code}};
        QCOMPARE(browseKdialog(ChooserMode::File, ALL_FILES), result);
    }

    void kdialogLeftOpenIsKilled()
    {
        FakeKdialog kdialog;
        ScopedEnv env{{"FAKE_KDIALOG_HANG", "1"}, {"FAKE_KDIALOG_ANSWER", "/late.mov"}};
        // The limit of 300 ends the wait, the result is empty, and no child process may remain
        // afterwards.
        QCOMPARE(browseKdialog(ChooserMode::File, ALL_FILES, 300), QString());
        QVERIFY(childPids().isEmpty());
    }

    void kdialogAvailabilityFollowsSearchPath()
    {
        // Held by pointer so the fake can be destroyed mid-test, before PATH is saved and
        // replaced.
        auto kdialog = std::make_unique<FakeKdialog>();
        QVERIFY(kdialogAvailable());
        kdialog.reset();
        const QByteArray path = qgetenv("PATH");
        // Hides any kdialog installed on the machine. The answer must turn false within one
        // process, so an earlier true cannot be kept.
        qputenv("PATH", "/nonexistent");
        QVERIFY(!kdialogAvailable());
        QCOMPARE(browseKdialog(ChooserMode::File), QString());
        qputenv("PATH", path);
    }

    void dialogFilters()
    {
        // Unlike the kdialog arguments, this string keeps the all-files entry, with ";;" between
        // entries.
        QCOMPARE(dialogNameFilters(VIDEO_TYPES),
                 QStringLiteral("Video files (*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.mpg *.mpeg "
                                "*.wmv);;All files (*)"));
    }
};

// Needs no display, since this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestChoosers)
#include "tst_choosers.moc"
