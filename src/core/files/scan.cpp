// Folder listings, tree walks and drops.
#include "scan.h"

#include "file_system.h"
#include "names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Code-point order: digits, then upper case, then "_", then lower case.
void sortByCodePoint(QStringList &names)
{
    QList<std::pair<std::u32string, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        const QList<uint> ucs4 = name.toUcs4();
        keyed.append({std::u32string(ucs4.begin(), ucs4.end()), name});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first < b.first;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        names[i] = keyed.at(i).second;
}

} // namespace

bool passesFilter(const QString &name, const QStringList &extensions, ScanFilter filter)
{
    if (filter == ScanFilter::Ending) {
        const QString lower = name.toLower();
        return std::any_of(extensions.begin(), extensions.end(), [&](const QString &ext) {
            return lower.endsWith(ext);
        });
    }
    const QString suffix = nameSuffix(name);
    return !suffix.isEmpty() && extensions.contains(suffix);
}

DroppedItems sortDropped(const QList<QUrl> &urls, const QStringList &extensions, ScanFilter filter)
{
    DroppedItems items;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            // A web link is shown as it stands, shortened: it is only named, never opened.
            const QString text = url.toDisplayString();
            items.refused << (text.size() > 60 ? text.left(59) + QChar(0x2026) : text);
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir())
            items.folders << path;
        else if (info.isFile() && passesFilter(info.fileName(), extensions, filter))
            items.files << path;
        else
            items.refused << (info.fileName().isEmpty() ? url.toDisplayString() : info.fileName());
    }
    return items;
}

qsizetype usableCount(const QList<QUrl> &urls, const QStringList &extensions, ScanFilter filter)
{
    const DroppedItems items = sortDropped(urls, extensions, filter);
    qsizetype found = items.files.size();
    for (const QString &folder : items.folders)
        found += scanFolder(folder, extensions, filter).size();
    return found;
}

namespace {

// A name read from the disk that can be opened by the text it decodes to.
bool isTextName(const char *raw, const QString &decoded)
{
    return QFile::encodeName(decoded) == raw;
}

} // namespace

QStringList scanFolder(const QString &folder,
                       const QStringList &extensions,
                       ScanFilter filter,
                       QString *error,
                       QStringList *badNames)
{
    // Read with the system's own listing so that a folder that can't be read is an error,
    // not an empty folder.
    DIR *dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder));
    if (!dir) {
        if (error)
            *error = errnoText(errno);
        return {};
    }
    QStringList kept;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        if (!passesFilter(name, extensions, filter))
            continue;
        if (isTextName(entry->d_name, name))
            kept.append(name);
        else if (badNames)
            badNames->append(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError) {
        if (error)
            *error = errnoText(readError);
        return {};
    }
    sortByCodePoint(kept);
    for (QString &name : kept)
        name = joinPath(folder, name);
    return kept;
}

namespace {

// One folder of a tree: the files it holds that pass the filter and the folders to walk into.
struct Listing
{
    QStringList files;
    QStringList folders;
    QStringList badNames;
    int error = 0;
};

Listing listTreeFolder(const QString &folder, const QStringList &extensions, ScanFilter filter)
{
    Listing listing;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    const int fd = ::dirfd(dir);
    const auto kind = [fd](const char *name, bool follow) -> mode_t {
        struct stat info;
        return ::fstatat(fd, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0
                   ? info.st_mode & S_IFMT
                   : 0;
    };
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        mode_t type = 0;
        switch (entry->d_type) {
        case DT_DIR:
            type = S_IFDIR;
            break;
        case DT_REG:
            type = S_IFREG;
            break;
        case DT_LNK:
            type = S_IFLNK;
            break;
        case DT_UNKNOWN:
            type = kind(raw, false);
            break;
        default:
            break;
        }
        if (type == S_IFDIR) {
            // Hidden folders hold programs' own files, not the user's.
            if (raw[0] != '.') {
                const QString name = QFile::decodeName(raw);
                if (isTextName(raw, name))
                    listing.folders.append(name);
                else
                    listing.badNames.append(name + u'/');
            }
        } else if (type == S_IFREG || type == S_IFLNK) {
            const QString name = QFile::decodeName(raw);
            // A link is taken when it leads to a file; a linked folder is never walked into.
            if (passesFilter(name, extensions, filter)
                && (type == S_IFREG || kind(raw, true) == S_IFREG)) {
                if (isTextName(raw, name))
                    listing.files.append(name);
                else
                    listing.badNames.append(name);
            }
        }
        errno = 0;
    }
    listing.error = errno;
    ::closedir(dir);
    return listing;
}

} // namespace

TreeScan scanTree(const QString &root,
                  const QStringList &extensions,
                  ScanFilter filter,
                  const QString &excluded,
                  const std::atomic_bool *stop,
                  QDeadlineTimer deadline)
{
    TreeScan scan;
    FileId excludedId;
    const bool excluding = !excluded.isEmpty() && fileId(excluded, &excludedId);
    // A folder reached twice (a bind mount inside the tree) is walked once.
    QSet<FileId> walked;
    struct Pending
    {
        QString path;
        qsizetype top; // which of the top's subfolders it lies in; -1 for the top itself
    };
    QList<Pending> pending{{root, -1}};
    qsizetype lastCounted = -1;
    while (!pending.isEmpty()) {
        if ((stop && stop->load()) || deadline.hasExpired()) {
            scan.complete = false;
            break;
        }
        const Pending folder = pending.takeLast();
        const bool isTop = folder.top < 0;
        // An empty top means the working folder; its sources are bare names.
        const QString listed = folder.path.isEmpty() ? QStringLiteral(".") : folder.path;
        FileId id;
        if (fileId(listed, &id)) {
            if ((!isTop && excluding && id == excludedId) || walked.contains(id))
                continue;
            walked.insert(id);
        }
        Listing listing = listTreeFolder(listed, extensions, filter);
        if (listing.error) {
            if (isTop) {
                scan.error = errnoText(listing.error);
                return scan;
            }
            scan.unreadable.append({folder.path, errnoText(listing.error)});
            continue;
        }
        sortByCodePoint(listing.files);
        sortByCodePoint(listing.folders);
        sortByCodePoint(listing.badNames);
        for (const QString &name : std::as_const(listing.files))
            scan.sources.append(joinPath(folder.path, name));
        for (const QString &name : std::as_const(listing.badNames))
            scan.badNames.append(joinPath(pathBelow(root, folder.path), name));
        if (isTop) {
            scan.topCount = listing.files.size();
        } else if (!listing.files.isEmpty() && folder.top != lastCounted) {
            // A top subfolder's tree is walked whole before the next one's.
            ++scan.subfolders;
            lastCounted = folder.top;
        }
        // Walked in code-point order: the stack takes them last first.
        for (qsizetype i = listing.folders.size() - 1; i >= 0; --i)
            pending.append({joinPath(folder.path, listing.folders.at(i)), isTop ? i : folder.top});
    }
    return scan;
}
