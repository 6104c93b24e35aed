/*
 * Small shell scripts stand in for the tools, and each echoes a word of its own, so the returned
 * path or the output of a job tells which one was chosen. Qt Test calls initTestCase before the
 * other slots, and they rely on the scripts it puts in the scratch folder and the search path
 * folder. The lookup tests compare the paths that come back; the two job tests start an
 * FFmpegRunner and wait for its callbacks. Tests that need a bundle build their own, which leaves
 * the shared folders unchanged.
 */
#include "core/media/ffmpeg_runner.h"
#include "core/media/tool_paths.h"
#include "test_support.h"

#include <QtTest>

// Which file a configured tool path starts; no display needed.
class TestToolPaths : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;
    ToolPath m_tools;

    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    // A stand-in ffmpeg that says which one it is.
    void standIn(const QString &path, const QByteArray &says)
    {
        // The word reaches the shell unquoted, so keep it free of shell characters. The script
        // ignores its arguments, whatever a job passes.
        writeFile(path, "#!/bin/sh\necho " + says + "\n");
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void initTestCase()
    {
        QDir(m_scratch.path()).mkpath(QStringLiteral("opt/bin"));
        standIn(scratch(QStringLiteral("opt/bin/ffmpeg")), "configured");
        // Written without the execute bit, so its row tests a file that exists but can't be
        // started.
        writeFile(scratch(QStringLiteral("opt/bin/notes")), "not a program");
        standIn(m_tools.path() + QStringLiteral("/ffmpeg"), "search-path");
    }

    void findTool_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("found");
        const QString opt = scratch(QStringLiteral("opt/bin/ffmpeg"));
        const QString onPath = m_tools.path() + QStringLiteral("/ffmpeg");
        QTest::newRow("full path as it stands") << opt << opt;
        QTest::newRow("blanks around it") << QStringLiteral("  %1 ").arg(opt) << opt;
        QTest::newRow("missing full path") << "/opt/kettlereel-none/bin/ffmpeg"
                                           << "";
        QTest::newRow("not executable") << scratch(QStringLiteral("opt/bin/notes")) << "";
        // Folders normally carry the execute bit too, so a check of that bit alone would accept
        // this one.
        QTest::newRow("folder") << scratch(QStringLiteral("opt/bin")) << "";
        QTest::newRow("bare name on the search path") << "ffmpeg" << onPath;
        QTest::newRow("unknown bare name") << "kettlereel-no-such-tool"
                                           << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void findTool()
    {
        QFETCH(QString, configured);
        // The slot hides the free function of the same name, hence the leading colons.
        QTEST(::findTool(configured, {}), "found");
    }

    // The fault this mends: a configured full path passed the check while jobs quietly ran the
    // ffmpeg on the search path.
    void jobsRunTheFileTheCheckFound()
    {
        const QString opt = scratch(QStringLiteral("opt/bin/ffmpeg"));
        QCOMPARE(::findTool(opt, {}), opt);
        FFmpegRunner runner(opt);
        QStringList lines;
        bool ended = false;
        runner.run(
            {}, [&](const QString &line) { lines << line; }, [&](bool) { ended = true; });
        // Runs the event loop until the end callback has come; the lines are complete only then.
        QTRY_VERIFY(ended);
        QCOMPARE(lines, QStringList{QStringLiteral("configured")});
    }

    void missingPathFailsTheJob()
    {
        const QString missing = QStringLiteral("/opt/kettlereel-none/bin/ffmpeg");
        // findTool gives an empty string for this same path, but toolProgram keeps it, so the job
        // fails on it instead of falling back to another ffmpeg.
        QCOMPARE(toolProgram(missing, {}), missing);
        FFmpegRunner runner(missing);
        QStringList lines;
        // A list tells "not ended yet" (empty) from "ended badly" (one false).
        QList<bool> ends;
        runner.run(
            {}, [&](const QString &line) { lines << line; }, [&](bool ok) { ends << ok; });
        QTRY_COMPARE(ends, QList<bool>{false});
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("[ERROR] ")), qPrintable(lines.first()));
    }

    // A packaged build prefers its own copy for a bare name, never for a path.
    void bundleFirstForBareNames()
    {
        QTemporaryDir bundle;
        standIn(bundle.filePath(QStringLiteral("ffmpeg")), "bundle");
        const QString opt = scratch(QStringLiteral("opt/bin/ffmpeg"));
        QCOMPARE(::findTool(QStringLiteral("ffmpeg"), bundle.path()),
                 bundle.filePath(QStringLiteral("ffmpeg")));
        QCOMPARE(::findTool(opt, bundle.path()), opt);
        // Both names now exist in the bundle and the .exe must win, so the plain name has to be
        // checked before this write.
        standIn(bundle.filePath(QStringLiteral("ffmpeg.exe")), "bundle");
        QCOMPARE(::findTool(QStringLiteral("ffmpeg"), bundle.path()),
                 bundle.filePath(QStringLiteral("ffmpeg.exe")));
        // A tool the bundle lacks comes from the search path.
        QCOMPARE(::findTool(QStringLiteral("sh"), bundle.path()),
                 QStandardPaths::findExecutable(QStringLiteral("sh")));
    }

    void ffplayBesideTheConfiguredFfmpeg()
    {
        QTemporaryDir bundle;
        standIn(bundle.filePath(QStringLiteral("ffplay")), "bundle");
        QCOMPARE(findFfplay(QStringLiteral("ffmpeg"), bundle.path()),
                 bundle.filePath(QStringLiteral("ffplay")));
        // The bundle folder holds no ffmpeg: the configured path only has to name the folder, not
        // an existing file.
        QCOMPARE(findFfplay(bundle.filePath(QStringLiteral("ffmpeg")), {}),
                 bundle.filePath(QStringLiteral("ffplay")));
        // No ffplay beside the configured one: the search path's.
        QCOMPARE(findFfplay(scratch(QStringLiteral("opt/bin/ffmpeg")), {}),
                 QStandardPaths::findExecutable(QStringLiteral("ffplay")));
    }
};

QTEST_GUILESS_MAIN(TestToolPaths)
#include "tst_tool_paths.moc"
