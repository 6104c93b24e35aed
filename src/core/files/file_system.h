#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// What the disk says of a path (what kind of file it is, which file it is, its date) and the
// one move that never replaces a file.

// The system's text for an errno value.
QString errnoText(int error);

// Why `path` can't be read as a source: it is not a regular file (a pipe, a device, a folder,
// even behind a link); empty for a regular file, or a path that names nothing.
QString notAFileReason(const QString &path);
// The same for a path of `kind` ("a pipe"), as the media reader names it.
QString notAFileText(const QString &kind);

// Whether `output` is a regular file already, no older than `source`: a source's job done
// before. Not older, rather than newer, so an output that keeps its source's date counts too.
// A `numbered` name (a rename number, or a "(2)") passes to another source when sources are
// added, so it counts only when it is marked as made from this source (markMadeFrom), or, on a
// file system that keeps no marks, has the source's time to the nanosecond, as every output
// takes it.
bool isUpToDate(const QString &output, const QString &source, bool numbered = false);
// Marks `output` as made from `source` (an extended attribute holding the source's file name).
// False where the file system keeps no such attributes.
bool markMadeFrom(const QString &output, const QString &source);
// The source's file name that `output` is marked with; empty when unmarked.
QString madeFrom(const QString &output);
// Gives `to` the modification time of `from`, to the nanosecond: a converted file keeps the date
// its source was made. False when either can't be reached.
bool keepModifiedTime(const QString &from, const QString &to);

// `folder` as the kernel finds it. After a symlinked folder, ".." leads to the parent of the
// link's target, not back to where the link stands, so a path with ".." is resolved on the disk
// to an absolute one (empty when the folder isn't there); any other path stands as it is.
QString resolvedFolder(const QString &folder);

// Identity of an existing file (device and inode), so a symlink, a hard link or another
// spelling of the same file compare equal.
struct FileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const FileId &, const FileId &) = default;
};
inline size_t qHash(const FileId &id, size_t seed = 0)
{
    return qHashMulti(seed, quint64(id.dev), quint64(id.ino));
}
// False when the path names nothing that exists.
bool fileId(const QString &path, FileId *id);
// The identities of those of the paths that exist: one look at the disk per path, so a large
// batch reads them off the UI thread.
QSet<FileId> fileIds(const QStringList &paths);

// Moves `from` to `to` unless something stands there already (errno EEXIST), on any file
// system. 0 on success, -1 with errno set otherwise.
int renameNoReplace(const QString &from, const QString &to);
