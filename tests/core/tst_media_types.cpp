/*
 * Checks the lists that the media table hands out for each kind of source file. A data function
 * fills rows of a kind, its expected dialog entries and its expected endings; the test function of
 * the same name then runs once per row and asks mediaFileTypes() and mediaExtensions() for that
 * kind. The comparisons are exact, so a changed label, a reordered ending or a missing dot fails
 * the row. The endings that count as RAW photos are checked on their own.
 */
#include "core/media_types.h"

#include <QtTest>

// The one media table gives every tab the lists it showed and scanned before there was a
// table: the same dialog entries, texts and order, and the same endings.
class TestMediaTypes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this by the _data suffix and runs it before listsOfEachTab(). Each row must
    // stream its values in the order and with the types of the columns added here.
    void listsOfEachTab_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<FileTypes>("fileTypes");
        QTest::addColumn<QStringList>("extensions");
        // Closes the dialog list of every row, directly or through photoChoices.
        const QPair<QString, QString> all{"All files", "*.*"};
        // The narrower choices offered after a photo tab's combined entry. Added to that entry
        // with +, they make four in all: combined, RAW, JPEG / PNG, all files.
        const FileTypes photoChoices = {
            {"RAW files", "*.nef *.cr2 *.cr3 *.arw *.orf *.rw2 *.dng *.raf"},
            {"JPEG / PNG", "*.jpg *.jpeg *.png"},
            all,
        };
        // Holds the same 17 endings as photoEndings, in the same order. TIFF, BMP, WebP and HEIC
        // appear here but in neither of the narrower choices.
        const QString photoPatterns = "*.nef *.cr2 *.cr3 *.arw *.orf *.rw2 *.dng *.raf *.jpg "
                                      "*.jpeg *.png *.tiff *.tif *.bmp *.webp *.heic *.heif";
        // Endings carry the dot but no star, unlike the dialog patterns, so the two forms are
        // spelled out separately.
        const QStringList photoEndings = {".nef",
                                          ".cr2",
                                          ".cr3",
                                          ".arw",
                                          ".orf",
                                          ".rw2",
                                          ".dng",
                                          ".raf",
                                          ".jpg",
                                          ".jpeg",
                                          ".png",
                                          ".tiff",
                                          ".tif",
                                          ".bmp",
                                          ".webp",
                                          ".heic",
                                          ".heif"};

        // One row stands for both tabs, since they share a single kind.
        QTest::newRow("Compress and DaVinci Safe")
            << MediaKind::Video
            << FileTypes{{"Video files", "*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.mpg *.mpeg *.wmv"},
                         all}
            << QStringList{".mov", ".mp4", ".mkv", ".avi", ".m4v", ".mts", ".mpg", ".mpeg", ".wmv"};
        // Its scan endings were once listed alphabetically; a scan only asks whether an ending
        // is on the list, so the dialog's order serves both.
        QTest::newRow("Convert, video")
            << MediaKind::ConvertVideo
            << FileTypes{{"Video files", "*.mov *.mp4 *.mkv *.avi *.m4v *.mts *.wmv *.webm"}, all}
            << QStringList{".mov", ".mp4", ".mkv", ".avi", ".m4v", ".mts", ".wmv", ".webm"};
        // Differs from the "Convert, photo" row only in the label of its first entry.
        QTest::newRow("Photos") << MediaKind::Photo
                                << FileTypes{{"Photo files", photoPatterns}} + photoChoices
                                << photoEndings;
        QTest::newRow("Convert, photo")
            << MediaKind::ConvertPhoto
            << FileTypes{{"Photo & RAW files", photoPatterns}} + photoChoices << photoEndings;
        QTest::newRow("Audio") << MediaKind::AudioSource
                               << FileTypes{{"Media files",
                                             "*.mov *.mp4 *.mkv *.avi *.m4v *.mp3 *.aac *.wav "
                                             "*.flac *.m4a"},
                                            all}
                               << QStringList{".mov",
                                              ".mp4",
                                              ".mkv",
                                              ".avi",
                                              ".m4v",
                                              ".mp3",
                                              ".aac",
                                              ".wav",
                                              ".flac",
                                              ".m4a"};
        // Starts with .mp4 where the Audio row starts with .mov, and adds .ogg and .wma. Lists
        // compare element by element, so the two orders can't be swapped.
        QTest::newRow("Ringtone") << MediaKind::RingtoneSource
                                  << FileTypes{{"Audio / Video files",
                                                "*.mp4 *.mov *.mkv *.avi *.m4v *.mp3 *.wav *.aac "
                                                "*.m4a *.flac *.ogg *.wma"},
                                               all}
                                  << QStringList{".mp4",
                                                 ".mov",
                                                 ".mkv",
                                                 ".avi",
                                                 ".m4v",
                                                 ".mp3",
                                                 ".wav",
                                                 ".aac",
                                                 ".m4a",
                                                 ".flac",
                                                 ".ogg",
                                                 ".wma"};
    }
    void listsOfEachTab()
    {
        QFETCH(MediaKind, kind);
        // QTEST compares with the named column of the current row. A mismatch returns from the
        // function, so the endings of that row are then not checked.
        QTEST(mediaFileTypes(kind), "fileTypes");
        QTEST(mediaExtensions(kind), "extensions");
    }

    // These go to the RAW decoder.
    void rawEndings()
    {
        // These are the first eight of the photo endings above, in the same order; a format added
        // to the RAW group has to be added in both places.
        QCOMPARE(rawPhotoExtensions(),
                 QStringList({".nef", ".cr2", ".cr3", ".arw", ".orf", ".rw2", ".dng", ".raf"}));
    }
};

QTEST_GUILESS_MAIN(TestMediaTypes)
#include "tst_media_types.moc"
