// What the disk says of a path, and the move that never replaces.
#include "file_system.h"

#include "names.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notAFileReason(const QString &path)
{
    // stat() follows symbolic links, so a link to a pipe is reported as a pipe and a link to a
    // regular file is accepted.
    struct stat info;
    // A path that can't be looked at is left to the reader, which says why in its own words.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    const char *kind = S_ISDIR(info.st_mode)                            ? "a folder"
                       : S_ISFIFO(info.st_mode)                         ? "a pipe"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                        : "something else";
    return notAFileText(QLatin1String(kind));
}

QString notAFileText(const QString &kind)
{
    return QStringLiteral("not read: it is %1, not a regular file.").arg(kind);
}

namespace {

constexpr char MADE_FROM_ATTRIBUTE[] = "user.kettlereel.source";

} // namespace

bool isUpToDate(const QString &output, const QString &source, bool numbered)
{
    struct stat out;
    struct stat in;
    // An output that is missing or not a regular file, or a source that can't be looked at, counts
    // as not done.
    if (::stat(QFile::encodeName(output).constData(), &out) != 0 || !S_ISREG(out.st_mode)
        || ::stat(QFile::encodeName(source).constData(), &in) != 0)
        return false;
    // The tuples compare seconds first, then nanoseconds: 10 s 5 ns is older than 10 s 7 ns, which
    // whole seconds would call equal.
    const auto outTime = std::tie(out.st_mtim.tv_sec, out.st_mtim.tv_nsec);
    const auto inTime = std::tie(in.st_mtim.tv_sec, in.st_mtim.tv_nsec);
    if (!numbered)
        return outTime >= inTime;
    const QString maker = madeFrom(output);
    // The mark was written through the same baseName(), so like is compared with like. Without a
    // mark a later time is not enough, since it would fit other sources too; only an equal one
    // counts.
    return maker.isEmpty() ? outTime == inTime : maker == baseName(source) && outTime >= inTime;
}

bool markMadeFrom(const QString &output, const QString &source)
{
    const QByteArray name = QFile::encodeName(baseName(source));
    // The name is stored by its length, without a closing null. Flags of 0 create the attribute or
    // replace an earlier mark.
    return ::setxattr(QFile::encodeName(output).constData(),
                      MADE_FROM_ATTRIBUTE,
                      name.constData(),
                      size_t(name.size()),
                      0)
           == 0;
}

QString madeFrom(const QString &output)
{
    char name[FILE_NAME_MAX_BYTES + 1];
    const ssize_t size = ::getxattr(QFile::encodeName(output).constData(),
                                    MADE_FROM_ATTRIBUTE,
                                    name,
                                    sizeof name - 1);
    // getxattr() gives the length and adds no null, so the size bounds the name. It gives -1 when
    // there is no mark or the value doesn't fit the buffer, and both read as unmarked.
    return size > 0 ? QFile::decodeName(QByteArray(name, size)) : QString();
}

bool keepModifiedTime(const QString &from, const QString &to)
{
    struct stat in;
    if (::stat(QFile::encodeName(from).constData(), &in) != 0)
        return false;
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, in.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0) == 0;
}

QString resolvedFolder(const QString &folder)
{
    // Only a whole ".." component counts: "a/../b" and "a/.." match, while a folder named "a..b"
    // does not.
    const bool goesUp = folder == u".." || folder.startsWith(QLatin1String("../"))
                        || folder.endsWith(QLatin1String("/.."))
                        || folder.contains(QLatin1String("/../"));
    if (!goesUp)
        return folder;
    return QFileInfo(folder).canonicalFilePath();
}

bool fileId(const QString &path, FileId *id)
{
    struct stat info;
    // On failure *id keeps what it held, so callers must look at the result first.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *id = {info.st_dev, info.st_ino};
    return true;
}

QSet<FileId> fileIds(const QStringList &paths)
{
    // Paths that lead to the same file share one entry, so the set can be smaller than the list
    // even when every path exists.
    QSet<FileId> ids;
    ids.reserve(paths.size());
    for (const QString &path : paths) {
        FileId id;
        if (fileId(path, &id))
            ids.insert(id);
    }
    return ids;
}

int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel checks the target and moves in one step, so a file that appears at the last
    // moment is not replaced.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call isn't supported here. Anything else, a taken
    // name (EEXIST) included, is the final answer, with errno left for the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link refuses a taken name just as well.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    // Only the errors that say links can't be made here go on to the last way.
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS))
        return -1;
    // Nor links (FAT, some network shares): look, then move.
    struct stat info;
    // lstat() looks at the name itself, so even a symbolic link that leads nowhere counts as
    // taken; stat() would miss it and rename() would replace it.
    if (::lstat(target.constData(), &info) == 0) {
        // The successful lstat() sets no error, so the one callers expect for a taken name is set
        // by hand.
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.constData(), target.constData());
}
