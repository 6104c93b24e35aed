// The records of what made each output: an output counts as made with a recipe only while it
// is the very file recorded, under any spelling of its path, and the recipe is the same.

#include "core/files/file_system.h"
#include "core/files/output_record.h"
#include "test_support.h"

#include <QtTest>

// What happens to an output, or to the question, after it was recorded.
enum class After {
    Nothing,
    OtherRecipe,
    Rewritten, // other bytes, another size
    Touched,   // the same bytes, another modification time
    Removed,
    AskedViaLink,  // asked through a link to its folder
    RecordedTwice, // recorded again with another recipe, the latest counts
};
Q_DECLARE_METATYPE(After)

class TestOutputRecord : public QObject
{
    Q_OBJECT

private slots:
    void recordedOutputs_data()
    {
        QTest::addColumn<After>("after");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("as made") << After::Nothing << true;
        QTest::newRow("another recipe") << After::OtherRecipe << false;
        QTest::newRow("rewritten") << After::Rewritten << false;
        QTest::newRow("touched") << After::Touched << false;
        QTest::newRow("removed") << After::Removed << false;
        QTest::newRow("asked through a link") << After::AskedViaLink << true;
        QTest::newRow("recorded again, another recipe") << After::RecordedTwice << false;
    }
    void recordedOutputs()
    {
        QFETCH(After, after);
        QTemporaryDir cache;
        QTemporaryDir dir;
        const ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())}};
        const QByteArray recipe = recipeKey(QStringLiteral("crf=23\npreset=medium"));
        const QByteArray other = recipeKey(QStringLiteral("crf=24\npreset=medium"));
        QCOMPARE(recipe, recipeKey(QStringLiteral("crf=23\npreset=medium")));
        QVERIFY(recipe != other);

        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        QString output = dir.filePath(QStringLiteral("out/clip_compressed.mp4"));
        writeFile(output, "made");
        QVERIFY(!isRecordedWith(output, recipe)); // made by another program
        QVERIFY(recordOutput(output, recipe));
        // Under the cache's own folder, not beside the output.
        QVERIFY(outputRecordsFolder().startsWith(cache.path()));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("clip_compressed.mp4")});

        QByteArray asked = recipe;
        switch (after) {
        case After::Nothing:
            break;
        case After::OtherRecipe:
            asked = other;
            break;
        case After::Rewritten:
            writeFile(output, "made again");
            break;
        case After::Touched: {
            QFile file(output);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
            break;
        }
        case After::Removed:
            QVERIFY(QFile::remove(output));
            break;
        case After::AskedViaLink:
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("out")),
                                dir.filePath(QStringLiteral("link"))));
            output = dir.filePath(QStringLiteral("link/./clip_compressed.mp4"));
            break;
        case After::RecordedTwice:
            QVERIFY(recordOutput(output, other));
            break;
        }
        QFETCH(bool, recorded);
        QCOMPARE(isRecordedWith(output, asked), recorded);
    }

    // Done means both: not older than its source, and recorded with the recipe; never without
    // a recipe.
    void doneNeedsTheRecord()
    {
        QTemporaryDir cache;
        QTemporaryDir dir;
        const ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())}};
        const QString source = dir.filePath(QStringLiteral("clip.mov"));
        const QString output = dir.filePath(QStringLiteral("clip_compressed.mp4"));
        writeFile(source, "source");
        writeFile(output, "output");
        QVERIFY(keepModifiedTime(source, output));
        const QByteArray recipe = recipeKey(QStringLiteral("long_side=2048"));
        QVERIFY(isUpToDate(output, source));
        QVERIFY(!isDoneWith(output, source, false, recipe));
        QVERIFY(recordOutput(output, recipe));
        QVERIFY(isDoneWith(output, source, false, recipe));
        QVERIFY(!isDoneWith(output, source, false, recipeKey(QStringLiteral("long_side=1024"))));
        QVERIFY(!isDoneWith(output, source, false, QByteArray()));
        // A source changed since is done again.
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                 QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(!isDoneWith(output, source, false, recipe));
    }

    // One record per output path, written over: running again adds nothing.
    void oneRecordPerOutput()
    {
        QTemporaryDir cache;
        QTemporaryDir dir;
        const ScopedEnv env{{"XDG_CACHE_HOME", QFile::encodeName(cache.path())}};
        const QString output = dir.filePath(QStringLiteral("a.jpg"));
        writeFile(output, "a");
        for (int run = 0; run < 3; ++run)
            QVERIFY(recordOutput(output, recipeKey(QString::number(run))));
        QDirIterator records(outputRecordsFolder(),
                             QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
        int count = 0;
        while (records.hasNext()) {
            records.next();
            ++count;
        }
        QCOMPARE(count, 1);
        QVERIFY(isRecordedWith(output, recipeKey(QStringLiteral("2"))));
    }
};

QTEST_GUILESS_MAIN(TestOutputRecord)
#include "tst_output_record.moc"
