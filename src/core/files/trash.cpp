// The freedesktop.org Trash.
#include "trash.h"

#include "file_system.h"
#include "names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString homeDataFolder()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(data) ? data : QDir::homePath() + QStringLiteral("/.local/share");
}

bool statPath(const QString &path, struct stat *info, bool follow = true)
{
    const QByteArray bytes = QFile::encodeName(path);
    return (follow ? ::stat(bytes.constData(), info) : ::lstat(bytes.constData(), info)) == 0;
}

// A folder of the Trash: made when missing, and only ever a real folder of ours.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return ::lstat(bytes.constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid();
}

// The top of the file system that holds `path`: the highest folder on its device.
QString mountTop(const QString &folder, dev_t device)
{
    QString top = folder;
    while (top != u"/") {
        const QString parent = folderPart(top);
        struct stat info;
        if (!statPath(parent, &info) || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// Where a file goes in the Trash, and the path its .trashinfo records.
struct TrashPlace
{
    QString folder;
    QString restorePath;
};

TrashPlace trashPlaceFor(const QString &path)
{
    struct stat file;
    if (!statPath(path, &file, false))
        return {};
    // The home Trash serves its whole file system, which the data folder, or the nearest of
    // its parents that exists, tells.
    const QString data = homeDataFolder();
    struct stat dataInfo;
    QString existing = data;
    while (!statPath(existing, &dataInfo) && existing != u"/")
        existing = folderPart(existing);
    if (dataInfo.st_dev == file.st_dev) {
        const QString home = data + QStringLiteral("/Trash");
        return {QDir().mkpath(data) && ensurePrivateFolder(home) ? home : QString(), path};
    }

    // Another file system: its shared .Trash (sticky, not a link) with a folder per user, else
    // a .Trash-<uid> of the user's own. Its top is found from the real folder: through a
    // symlinked folder the parents of the link's own path lie on another disk.
    const QString realFolder = QFileInfo(
                                   folderPart(QDir::cleanPath(QFileInfo(path).absoluteFilePath())))
                                   .canonicalFilePath();
    if (realFolder.isEmpty())
        return {};
    const QString top = mountTop(realFolder, file.st_dev);
    // Recorded below that top, where the file really lies, so it restores whatever the disk
    // is mounted as.
    const QString below = pathBelow(top, joinPath(realFolder, baseName(path)));
    const QString restorePath = below.isEmpty() ? path : below;
    const QString uid = QString::number(::getuid());
    const QString shared = joinPath(top, QStringLiteral(".Trash"));
    struct stat sharedInfo;
    if (statPath(shared, &sharedInfo, false) && S_ISDIR(sharedInfo.st_mode)
        && (sharedInfo.st_mode & S_ISVTX) && ensurePrivateFolder(joinPath(shared, uid)))
        return {joinPath(shared, uid), restorePath};
    const QString own = joinPath(top, QStringLiteral(".Trash-") + uid);
    struct stat ownInfo;
    if (ensurePrivateFolder(own) && statPath(own, &ownInfo) && ownInfo.st_dev == file.st_dev)
        return {own, restorePath};
    return {};
}

} // namespace

QString trashFolderFor(const QString &path)
{
    return trashPlaceFor(path).folder;
}

bool moveToTrash(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const TrashPlace place = trashPlaceFor(absolute);
    const QString trash = place.folder;
    if (trash.isEmpty())
        return fail(QStringLiteral("no Trash on this file system"));
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    if (!ensurePrivateFolder(files) || !ensurePrivateFolder(info))
        return fail(qt_error_string(errno));

    // The info file claims the name in the Trash; a name taken already gets a number.
    const QString name = baseName(absolute);
    const QByteArray record = "[Trash Info]\nPath="
                              + QUrl::toPercentEncoding(place.restorePath, "/") + "\nDeletionDate="
                              + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
    for (int number = 1; number < 10000; ++number) {
        const QString entry = number == 1 ? name : numberedName(name, number);
        const QByteArray infoPath = QFile::encodeName(info + u'/' + entry
                                                      + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(qt_error_string(errno));
        }
        const bool written = ::write(fd, record.constData(), size_t(record.size()))
                             == ssize_t(record.size());
        ::close(fd);
        if (written && renameNoReplace(absolute, files + u'/' + entry) == 0)
            return true;
        const int reason = errno;
        ::unlink(infoPath.constData());
        if (!written || reason != EEXIST)
            return fail(qt_error_string(written ? reason : EIO));
    }
    return fail(qt_error_string(EEXIST));
}
