/*
 * Finds source files and brings finished outputs to their final names, with the path and name
 * rules both need. Dropped items, a single folder or a whole tree are put through one extension
 * filter; the folder scans sort by code point and set aside names that can't be turned back into
 * their bytes on disk. An output is first reserved as a hidden temporary file beside its target,
 * written by the caller, then committed, which moves it without replacing a file that holds the
 * name, or discarded. Failures come back as return values, with the system's text where the caller
 * passes a string for it.
 */
#include "paths.h"

#include "temp_journal.h"
#include "trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// strerror's text is in the locale's encoding, hence the local 8-bit conversion. Callers hand over
// the errno value before another call can change it.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The index of the dot that starts the extension, or -1: leading dots don't count.
qsizetype extensionDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return -1;
    // One character other than a dot before the last dot is enough: "a.mp4" gives 1, while
    // "...mp4" gives -1 and so has no extension.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != u'.')
            return dot;
    }
    return -1;
}

// Code-point order: digits, then upper case, then "_", then lower case.
void sortByCodePoint(QStringList &names)
{
    // QString compares UTF-16 units, which would put U+1F600 (stored as D83D DE00) before U+FF01;
    // UCS-4 keys give the true order. They are built once per name, not once per comparison.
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

QString fileStem(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    // The stem is a prefix of the name, so the callers below get the extension by cutting off
    // stem.size() characters.
    return dot < 0 ? name : name.left(dot);
}

QString nameSuffix(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "clip." and ".mp4" both have no suffix here, so passesFilter refuses them unless it goes by
    // the ending.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot).toLower();
}

QString baseName(const QString &path)
{
    // Without a "/" lastIndexOf gives -1 and the whole text is returned; a path that ends in "/"
    // gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // "/a/b" → "/a", "/a" → "/", "a//b" → "a"
    qsizetype end = slash;
    // Steps back over a run of slashes; reaching 0 means the path has nothing but slashes before
    // the name, so the root itself is the folder.
    while (end > 0 && path.at(end - 1) == u'/')
        --end;
    return end == 0 ? path.left(1) : path.left(end);
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    // An absolute name wins over the folder: gluing the two together would point somewhere else.
    if (QDir::isAbsolutePath(name))
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString pathBelow(const QString &root, const QString &path)
{
    if (root.isEmpty())
        return {};
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    // The root itself is not below the root: "/m" lacks the prefix "/m/", so the result is empty
    // and nameBelow falls back to the file name.
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
}

QString nameBelow(const QString &root, const QString &path)
{
    const QString below = pathBelow(root, path);
    return below.isEmpty() ? baseName(path) : below;
}

// Names are lowered before the comparison but the extensions are not, so the list must hold
// lower-case entries with their dot. Ending looks at the end of the whole name, so ".tar.gz" can
// match and a file called just ".mp4" passes; otherwise the last suffix must equal an entry, and
// ".mp4" has none.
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

// Each item lands in exactly one of the three lists, in the order it was dropped. The filter
// applies to files; folders are taken without looking inside.
DroppedItems sortDropped(const QList<QUrl> &urls, const QStringList &extensions, ScanFilter filter)
{
    DroppedItems items;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            // A web link is shown as it stands, shortened: it is only named, never opened.
            const QString text = url.toDisplayString();
            // A text over 60 characters becomes its first 59 plus the ellipsis, 60 in all.
            items.refused << (text.size() > 60 ? text.left(59) + QChar(0x2026) : text);
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        // Made absolute and cleaned as text: "." and ".." go, but links are not resolved.
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        // Both checks follow links, so a link counts as what it leads to; a broken link or a
        // device ends up refused.
        if (info.isDir())
            items.folders << path;
        else if (info.isFile() && passesFilter(info.fileName(), extensions, filter))
            items.files << path;
        else
            items.refused << (info.fileName().isEmpty() ? url.toDisplayString() : info.fileName());
    }
    return items;
}

// Counts dropped files plus the matches directly inside dropped folders, not in their subfolders.
// A folder that can't be read adds 0, as no error is asked for here.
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
    // A byte E9 alone is not valid UTF-8: it decodes to a replacement character, which encodes to
    // other bytes, so the decoded text would no longer open the file.
    return QFile::encodeName(decoded) == raw;
}

} // namespace

// On failure the list is empty, even when the reading broke off halfway. badNames, when given,
// receives bare names in the order they were read, while the result holds sorted paths.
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
        // The filter comes before the check of the bytes, so badNames reports just the names that
        // would otherwise have been taken.
        if (!passesFilter(name, extensions, filter))
            continue;
        if (isTextName(entry->d_name, name))
            kept.append(name);
        else if (badNames)
            badNames->append(name);
    }
    // Kept before closedir, which may change errno.
    const int readError = errno;
    ::closedir(dir);
    if (readError) {
        if (error)
            *error = errnoText(readError);
        return {};
    }
    sortByCodePoint(kept);
    // An empty folder leaves the names bare, as joinPath adds nothing then.
    for (QString &name : kept)
        name = joinPath(folder, name);
    return kept;
}

namespace {

// One folder of a tree: the files it holds that pass the filter and the folders to walk into.
struct Listing
{
    // Bare names; scanTree joins them to the folder's path.
    QStringList files;
    QStringList folders;
    // Names whose text doesn't lead back to their bytes on disk; those of folders end in "/".
    QStringList badNames;
    // An errno value; 0 means the folder was read to its end.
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
    // The descriptor belongs to dir and is closed by closedir, so it must not be closed on its
    // own.
    const int fd = ::dirfd(dir);
    // Gives the file type bits of an entry, relative to the open folder, or 0 when it can't be
    // looked at; 0 matches no type below, so such an entry is passed over.
    const auto kind = [fd](const char *name, bool follow) -> mode_t {
        struct stat info;
        return ::fstatat(fd, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0
                   ? info.st_mode & S_IFMT
                   : 0;
    };
    // readdir returns null both at the end and on a failure; errno, cleared beforehand, is what
    // tells them apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        // Stays 0 for pipes, sockets and devices, which are then neither listed nor walked into.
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
        // Some file systems don't fill in the type, so the entry is looked at itself, not
        // following links. Elsewhere d_type saves that call for each entry.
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
            // The name is tested before a link's target is looked up, so links with other endings
            // cost no extra call.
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
        // Cleared every round, as the lookups above can set it: a broken link's ENOENT would
        // otherwise pass for a failed readdir.
        errno = 0;
    }
    listing.error = errno;
    ::closedir(dir);
    return listing;
}

} // namespace

// Walks depth first with its own stack instead of recursion; each folder's files come before those
// of its subfolders. A root that can't be read ends the scan with an error, while an unreadable
// subfolder is noted and the walk goes on.
TreeScan scanTree(const QString &root,
                  const QStringList &extensions,
                  ScanFilter filter,
                  const QString &excluded,
                  const std::atomic_bool *stop,
                  QDeadlineTimer deadline)
{
    TreeScan scan;
    FileId excludedId;
    // Compared by device and inode, so another spelling of the excluded folder, or a link to it,
    // is recognised too. If it doesn't exist, nothing is excluded.
    const bool excluding = !excluded.isEmpty() && fileId(excluded, &excludedId);
    // A folder reached twice (a bind mount inside the tree) is walked once.
    QSet<FileId> walked;
    struct Pending
    {
        QString path;
        qsizetype top; // which of the top's subfolders it lies in; -1 for the top itself
    };
    QList<Pending> pending{{root, -1}};
    // Subfolder indexes start at 0, so -1 lets the first one with files count.
    qsizetype lastCounted = -1;
    while (!pending.isEmpty()) {
        // Checked between folders: one already being listed is finished first. What was found so
        // far stays in the result, marked as incomplete.
        if ((stop && stop->load()) || deadline.hasExpired()) {
            scan.complete = false;
            break;
        }
        const Pending folder = pending.takeLast();
        const bool isTop = folder.top < 0;
        // An empty top means the working folder; its sources are bare names.
        const QString listed = folder.path.isEmpty() ? QStringLiteral(".") : folder.path;
        FileId id;
        // A folder that can't be identified is still tried, so that listTreeFolder reports the
        // reason. The root is walked even when it is the excluded folder itself.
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
        // Bad names are given relative to the root; for the root's own entries pathBelow is empty
        // and the bare name remains.
        for (const QString &name : std::as_const(listing.badNames))
            scan.badNames.append(joinPath(pathBelow(root, folder.path), name));
        if (isTop) {
            scan.topCount = listing.files.size();
        } else if (!listing.files.isEmpty() && folder.top != lastCounted) {
            // A top subfolder's tree is walked whole before the next one's.
            ++scan.subfolders;
            // With files in a, a/x and b, and no other subfolders, top is 0, 0 and 1, so
            // subfolders ends at 2.
            lastCounted = folder.top;
        }
        // Walked in code-point order: the stack takes them last first.
        for (qsizetype i = listing.folders.size() - 1; i >= 0; --i)
            pending.append({joinPath(folder.path, listing.folders.at(i)), isTop ? i : folder.top});
    }
    return scan;
}

QString outputFolder(OutputRule rule,
                     const QString &folderText,
                     const QString &source,
                     const QString &root)
{
    const QString text = folderText.trimmed();
    // Checked before the root, so without a typed folder each source of a tree keeps its output
    // beside itself.
    if (text.isEmpty())
        return folderPart(source);
    if (!root.isEmpty()) {
        // The rules give the root's output folder; the source's folders below the root follow.
        const QString top = outputFolder(rule, text, joinPath(root, QStringLiteral("x")));
        // Rule A with "/out", root "/m" and source "/m/a/b/c.mov": top is "/out", below is "a/b",
        // and the result "/out/a/b".
        const QString below = pathBelow(root, folderPart(source));
        return below.isEmpty() ? top : joinPath(top, below);
    }
    if (rule == OutputRule::A || QDir::isAbsolutePath(text))
        return text;
    return joinPath(folderPart(source), text);
}

// An empty result means there is nothing to object to. stat follows links, so a link to a regular
// file is accepted.
QString notAFileReason(const QString &path)
{
    struct stat info;
    // A path that can't be looked at is left to the reader, which says why in its own words.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    const char *kind = S_ISDIR(info.st_mode)                            ? "a folder"
                       : S_ISFIFO(info.st_mode)                         ? "a pipe"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                        : "something else";
    return QStringLiteral("not read: it is %1, not a regular file.").arg(QLatin1String(kind));
}

bool isUpToDate(const QString &output, const QString &source)
{
    struct stat out;
    struct stat in;
    if (::stat(QFile::encodeName(output).constData(), &out) != 0 || !S_ISREG(out.st_mode)
        || ::stat(QFile::encodeName(source).constData(), &in) != 0)
        return false;
    // Seconds are compared first, nanoseconds on a tie: 100 s 5 ns is older than 100 s 9 ns. Equal
    // times count as up to date, so an output given its source's time by keepModifiedTime still
    // passes.
    return std::tie(out.st_mtim.tv_sec, out.st_mtim.tv_nsec)
           >= std::tie(in.st_mtim.tv_sec, in.st_mtim.tv_nsec);
}

bool keepModifiedTime(const QString &from, const QString &to)
{
    struct stat in;
    if (::stat(QFile::encodeName(from).constData(), &in) != 0)
        return false;
    // utimensat takes the access time first, then the modification time; UTIME_OMIT leaves the
    // first as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, in.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0) == 0;
}

bool ensureFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty())
        return true;
    std::error_code code;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    if (std::filesystem::is_directory(path, code))
        return true;
    // With an error code passed in, failures are returned instead of thrown. The check that
    // follows decides, since an existing folder also makes this return false.
    std::filesystem::create_directories(path, code);
    if (!code && std::filesystem::is_directory(path, code))
        return true;
    // No error code but still no folder gives the fixed text instead of a message about success.
    if (error)
        *error = code ? QString::fromLocal8Bit(code.message()) : QStringLiteral("Not a folder");
    return false;
}

qint64 parseStartNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString digits = trimmed;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits.remove(0, 1);
    // Other scripts' digits and inner blanks fail here, so "1 2" gives 1; so does a lone "+",
    // which leaves nothing to check.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return 1;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? value : 1;
}

QString renameNumber(qint64 number)
{
    QString digits = QString::number(number);
    const bool negative = digits.startsWith(u'-');
    // Dropping the sign from the text also works for the lowest qint64; the padding then counts
    // digits alone and the sign returns at the end.
    if (negative)
        digits.remove(0, 1);
    const qsizetype width = negative ? 2 : 3;
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return negative ? u'-' + digits : digits;
}

QString selectionSummary(const QStringList &paths)
{
    if (paths.isEmpty())
        return QStringLiteral("No files selected");
    QStringList names;
    for (const QString &path : paths.mid(0, 2))
        names.append(baseName(path));
    // The count is filled in before the names, so that percent signs in a name stay untouched.
    // Five paths show two names and "+3 more".
    QString text = QStringLiteral("%1 file(s): %2").arg(paths.size()).arg(names.join(u", "));
    if (paths.size() > 2)
        text += QStringLiteral(" … +%1 more").arg(paths.size() - 2);
    return text;
}

// Links are followed, so a link and its target share an id, as do hard links. An inode number is
// unique within one device, hence the pair. On failure id is left as it was.
bool fileId(const QString &path, FileId *id)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *id = {info.st_dev, info.st_ino};
    return true;
}

// Paths that can't be looked at are left out and two paths to one file give one entry, so the set
// may be smaller than the list.
QSet<FileId> fileIds(const QStringList &paths)
{
    QSet<FileId> ids;
    ids.reserve(paths.size());
    for (const QString &path : paths) {
        FileId id;
        if (fileId(path, &id))
            ids.insert(id);
    }
    return ids;
}

// Creates the empty temporary file in the final file's folder, since a rename can't cross file
// systems. On success the object holds that file until commit or discard.
bool PendingOutput::reserve(const QString &finalPath, QString *error, const QString &ending)
{
    // Removes the file of an earlier reservation that was not committed, before its name is
    // overwritten.
    discard();
    m_final = finalPath;
    const QString name = baseName(finalPath);
    const qsizetype dot = extensionDot(name);
    // A given ending comes first, then the final name's own extension: "clip.mp4" may be written
    // as ".kettlereel-ab12cd34.mp4".
    const QString extension = !ending.isEmpty() ? ending : dot < 0 ? QString() : name.mid(dot);
    const QString folder = folderPart(finalPath);
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag;
        for (int i = 0; i < 8; ++i)
            tag += QLatin1Char(ALPHABET[QRandomGenerator::global()->bounded(36)]);
        // Hidden, so a file manager doesn't offer a file that is still being written.
        const QString temp = joinPath(folder, TEMP_NAME_PREFIX + tag + extension);
        // O_EXCL makes a taken name fail with EEXIST, so an existing file is never opened or
        // emptied. The umask narrows the mode 0666.
        const int fd = ::open(QFile::encodeName(temp).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0666);
        if (fd >= 0) {
            ::close(fd);
            m_temp = temp;
            noteTempFile(temp);
            return true;
        }
        // A taken name is worth another tag; other errors, such as a missing folder, would meet
        // each new name as well.
        if (errno != EEXIST) {
            if (error)
                *error = errnoText(errno);
            return false;
        }
    }
    if (error)
        *error = errnoText(EEXIST);
    return false;
}

// Returns 0 when moved, else -1 with errno set. A taken name gives EEXIST on each of the three
// ways, which commit relies on to try another name.
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    // EINVAL comes from a file system that doesn't know the flag, ENOSYS from a kernel without the
    // call; other errors, EEXIST among them, go straight to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link refuses a taken name just as well.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    // Just the errors that mean links aren't supported lead on to the last way; the rest are
    // final.
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS))
        return -1;
    // Nor links (FAT, some network shares): look, then move.
    struct stat info;
    // lstat doesn't follow links, so a broken link under the name counts as taken too.
    if (::lstat(target.constData(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.constData(), target.constData());
}

// The limit is in encoded bytes while the cutting goes by characters, so the size is measured anew
// after each cut.
QString fitFileName(const QString &name, qsizetype maxBytes)
{
    const auto bytes = [](const QString &text) {
        return QFile::encodeName(text).size();
    };
    if (bytes(name) <= maxBytes)
        return name;
    // Cut whole characters only: never half of a surrogate pair.
    const auto chopOne = [](QString &text) {
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
    };
    const QString stem = fileStem(name);
    const QString extension = name.mid(stem.size());
    qsizetype tailSize = std::min<qsizetype>(stem.size(), 24);
    // A tail that began with the low half of a pair would split a character; one more unit brings
    // in the high half.
    if (tailSize < stem.size() && stem.at(stem.size() - tailSize).isLowSurrogate())
        ++tailSize;
    QString head = stem.left(stem.size() - tailSize);
    const QString rest = QStringLiteral("…") + stem.right(tailSize) + extension;
    const qsizetype restBytes = bytes(rest);
    // 100 four-byte emoji with ".mp4" and a limit of 255: the tail holds 12 of them, the rest
    // takes 3 + 48 + 4 = 55 bytes, and the head goes from 88 emoji to 50.
    while (!head.isEmpty() && bytes(head) + restBytes > maxBytes)
        chopOne(head);
    QString fitted = head + rest;
    // An extension too long by itself: cut from the end.
    while (bytes(fitted) > maxBytes)
        chopOne(fitted);
    return fitted;
}

// "clip.mp4" with 2 gives "clip (2).mp4". The number sits at the stem's end, inside the part that
// fitFileName spares when it cuts the middle.
QString numberedName(const QString &name, int number)
{
    const QString stem = fileStem(name);
    return fitFileName(stem + QStringLiteral(" (") + QString::number(number) + u')'
                       + name.mid(stem.size()));
}

// Tries the wanted name, then the same name after trashing the file that holds it, then numbered
// names. On failure m_temp stays set, so the caller can still discard the file.
bool PendingOutput::commit(QString *error)
{
    // Nothing reserved, or already committed: false, with error left untouched.
    if (m_temp.isEmpty())
        return false;
    // m_final may become a numbered name below; this keeps the one that was asked for.
    m_wanted = m_final;
    m_displaced = Displaced::Nothing;
    // Reads errno when called, so it must follow the failed move directly.
    const auto fail = [error] {
        if (error)
            *error = errnoText(errno);
        return false;
    };
    // Clearing m_temp gives up the file: a later discard would otherwise unlink that path.
    if (renameNoReplace(m_temp, m_final) == 0) {
        m_temp.clear();
        return true;
    }
    if (errno != EEXIST)
        return fail();
    // A folder under the name is never trashed for a file.
    struct stat info;
    // stat follows links, so a link to a folder is spared as well.
    const bool isFolder = ::stat(QFile::encodeName(m_final).constData(), &info) == 0
                          && S_ISDIR(info.st_mode);
    // If trashing fails, the existing file stays and the new one gets a number.
    if (!isFolder && moveToTrash(m_final)) {
        if (renameNoReplace(m_temp, m_final) == 0) {
            m_displaced = Displaced::ToTrash;
            m_temp.clear();
            return true;
        }
        // The freed name may have been taken again in the meantime; the numbers below handle that
        // case too.
        if (errno != EEXIST)
            return fail();
    }
    const QString folder = folderPart(m_final);
    const QString name = baseName(m_final);
    // The taken name counts as the first, so the numbers start at 2. Each candidate is tried by
    // the move itself; the loop ends at a free name or at an error other than EEXIST.
    for (int number = 2;; ++number) {
        const QString candidate = joinPath(folder, numberedName(name, number));
        if (renameNoReplace(m_temp, candidate) == 0) {
            m_final = candidate;
            m_displaced = Displaced::KeptAside;
            m_temp.clear();
            return true;
        }
        if (errno != EEXIST)
            return fail();
    }
}

void PendingOutput::discard()
{
    // After a commit m_temp is empty and the finished file stays; a second call does nothing for
    // the same reason.
    if (!m_temp.isEmpty())
        ::unlink(QFile::encodeName(m_temp).constData());
    m_temp.clear();
}
