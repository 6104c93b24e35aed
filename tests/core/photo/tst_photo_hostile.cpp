// libvips first: glib's headers use a name that Qt's headers turn into a macro.
#include "hostile_photos.h"

#include "core/photo/photo_convert.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using vips::VImage;

// The hostile corpus through the photo engine, one file after another as a batch takes them:
// each fails with one error line and leaves nothing behind, or converts where the file is
// really fine; nothing takes the process down, and the whole corpus stays well within memory,
// as does a huge but honest picture.
class TestPhotoHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(VIPS_INIT("tst_photo_hostile") == 0);
        vips_cache_set_max(0);
        QVERIFY(m_dir.isValid());
        const QDir root(m_dir.path());
        QVERIFY(root.mkpath("work") && root.mkpath("in") && root.mkpath("out"));
        m_corpus = hostilePhotos(QDir(root.filePath("work")));
        for (const HostilePhoto &photo : m_corpus)
            writeFile(root.filePath("in/" + photo.name), photo.bytes);
    }

    void eachFailsCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fine");
        for (const HostilePhoto &photo : m_corpus)
            QTest::newRow(qPrintable(photo.name)) << photo.name << photo.fine;
    }
    void eachFailsCleanly()
    {
        QFETCH(QString, name);
        QFETCH(bool, fine);
        const QDir root(m_dir.path());
        const QString out = root.filePath("out/" + name + ".jpg");
        const QString error = convertPhoto(root.filePath("in/" + name), out, PhotoOptions());
        if (fine) {
            QCOMPARE(error, QString());
            QVERIFY(readFile(out).startsWith("\xFF\xD8"));
            QFile::remove(out);
            return;
        }
        QVERIFY2(!error.trimmed().isEmpty(), "converted");
        QVERIFY2(!error.contains(u'\n'), qPrintable(error));
        QCOMPARE(QDir(root.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A 400-megapixel picture to JPEG: the encoder streams it rather than holding every DCT
    // coefficient for its Huffman tables (1.2 GB). The peak below tells.
    void hugePictureToJpeg()
    {
        const QDir root(m_dir.path());
        const QString source = root.filePath("work/huge.png");
        VImage::black(20000, 20000, VImage::option()->set("bands", 3))
            .pngsave(QFile::encodeName(source).constData(), VImage::option()->set("compression", 1));
        const QString out = root.filePath("out/huge.jpg");
        QCOMPARE(convertPhoto(source, out, PhotoOptions()), QString());
        const VImage written = VImage::new_from_file(QFile::encodeName(out).constData());
        QCOMPARE(written.width(), 20000);
        QFile::remove(out);
        QFile::remove(source);
    }

    // Peak memory of the whole process, the corpus above included.
    void corpusStaysWithinMemory()
    {
        rusage usage{};
        QCOMPARE(getrusage(RUSAGE_SELF, &usage), 0);
        const qint64 peakMib = qint64(usage.ru_maxrss) / 1024;
        qInfo("peak %lld MiB", peakMib);
        QVERIFY2(peakMib < 1024, qPrintable(QStringLiteral("peak %1 MiB").arg(peakMib)));
    }

private:
    QTemporaryDir m_dir;
    QList<HostilePhoto> m_corpus;
};

QTEST_GUILESS_MAIN(TestPhotoHostile)
#include "tst_photo_hostile.moc"
