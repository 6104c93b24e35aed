// The file types of each tab.
#include "media_types.h"

#include <QMap>

namespace {

// What the tables hold for one kind, both lists made from the same endings.
struct Media
{
    // Holds the kind's full list; the narrower dialog choices never shorten it.
    QStringList extensions;
    FileTypes fileTypes;
};

// Copies the names in the order given and changes nothing, so the tables themselves must spell
// each ending in lower case and with its dot.
QStringList endings(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromLatin1(name);
    return list;
}

// Puts a star before each ending and a blank between them: ".jpg" and ".png" become "*.jpg *.png".
// The dot has to come with the ending, as none is added here.
QString patterns(const QStringList &extensions)
{
    QStringList parts;
    for (const QString &extension : extensions)
        parts << u'*' + extension;
    return parts.join(u' ');
}

// `narrower`: further dialog choices after the kind's own entry, as (description, endings).
Media makeMedia(const QString &description,
                const QStringList &extensions,
                const QList<QPair<QString, QStringList>> &narrower = {})
{
    // The kind's own entry comes first and is built from the same list that is stored as the
    // extensions, so the two can't drift apart.
    Media media{extensions, {{description, patterns(extensions)}}};
    for (const auto &[choice, choiceEndings] : narrower)
        media.fileTypes.append({choice, patterns(choiceEndings)});
    media.fileTypes += ALL_FILES;
    return media;
}

const QStringList &imagePhotoExtensions()
{
    // iPhone photos (.heic, .heif): libheif turns them by their own rotation boxes and libvips
    // then drops the EXIF orientation, so they are turned once, never twice.
    static const QStringList LIST = endings(
        {".jpg", ".jpeg", ".png", ".tiff", ".tif", ".bmp", ".webp", ".heic", ".heif"});
    return LIST;
}

// Hands out a reference into a table that is built on the first call and then kept until the
// program ends, so callers may hold on to what they get.
const Media &media(MediaKind kind)
{
    static const QMap<MediaKind, Media> TABLE = [] {
        // RAW endings come first, then the nine image ones, and both photo kinds share this list.
        // Fetching them through functions means each list is built when first asked for, whatever
        // the order of static initialisation.
        const QStringList photos = rawPhotoExtensions() + imagePhotoExtensions();
        const QList<QPair<QString, QStringList>> photoChoices = {
            {QStringLiteral("RAW files"), rawPhotoExtensions()},
            {QStringLiteral("JPEG / PNG"), endings({".jpg", ".jpeg", ".png"})},
        };
        return QMap<MediaKind, Media>{
            {MediaKind::Video,
             makeMedia(
                 QStringLiteral("Video files"),
                 endings(
                     {".mov", ".mp4", ".mkv", ".avi", ".m4v", ".mts", ".mpg", ".mpeg", ".wmv"}))},
            {MediaKind::ConvertVideo,
             makeMedia(QStringLiteral("Video files"),
                       endings({".mov", ".mp4", ".mkv", ".avi", ".m4v", ".mts", ".wmv", ".webm"}))},
            {MediaKind::Photo, makeMedia(QStringLiteral("Photo files"), photos, photoChoices)},
            {MediaKind::ConvertPhoto,
             makeMedia(QStringLiteral("Photo & RAW files"), photos, photoChoices)},
            {MediaKind::AudioSource,
             makeMedia(QStringLiteral("Media files"),
                       endings({".mov",
                                ".mp4",
                                ".mkv",
                                ".avi",
                                ".m4v",
                                ".mp3",
                                ".aac",
                                ".wav",
                                ".flac",
                                ".m4a"}))},
            {MediaKind::RingtoneSource,
             makeMedia(QStringLiteral("Audio / Video files"),
                       endings({".mp4",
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
                                ".wma"}))},
        };
    }();
    // Every MediaKind needs a row above: find gives the end iterator for a missing key, which must
    // not be dereferenced. A lookup with value() would return a copy, and the reference returned
    // here would dangle.
    return *TABLE.find(kind);
}

} // namespace

// Also feeds the photo rows of the table, so an ending added here reaches both photo kinds and
// their "RAW files" choice.
const QStringList &rawPhotoExtensions()
{
    static const QStringList LIST = endings(
        {".nef", ".cr2", ".cr3", ".arw", ".orf", ".rw2", ".dng", ".raf"});
    return LIST;
}

const QStringList &mediaExtensions(MediaKind kind)
{
    return media(kind).extensions;
}

const FileTypes &mediaFileTypes(MediaKind kind)
{
    return media(kind).fileTypes;
}
