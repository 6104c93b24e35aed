#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

#include <sys/types.h>

// File-name rules of the batch tabs: stems and suffixes, folder scans, output folders,
// rename numbering and the outputs' temporary files. No widgets.

// The file name without its extension: the part before the last dot, leading dots not
// counting ("holiday.MOV" → "holiday", ".mp4" → ".mp4").
QString fileStem(const QString &name);
// The part from the last dot to the end, lower-cased; empty when that dot is the name's
// first or last character ("a.b.MP4" → ".mp4", ".mp4" → "").
QString nameSuffix(const QString &name);
// The final component of a path.
QString baseName(const QString &path);
// The part before the last "/" ("" for a bare name; "/" for a file in the root).
QString folderPart(const QString &path);
// The folder and the name with one "/" between them; the bare name when the folder is empty.
QString joinPath(const QString &folder, const QString &name);
// The part of `path` below the folder `root` ("a/b.jpg"); empty when it is not below it.
QString pathBelow(const QString &root, const QString &path);
// How a file of a tree is named to the user: its path below `root`, else its file name.
QString nameBelow(const QString &root, const QString &path);

enum class ScanFilter {
    Ending, // the lower-cased name ends with one of the extensions
    Suffix, // the name's suffix is one of the extensions
};

// Whether a file name is one of the given types by the filter's rule.
bool passesFilter(const QString &name, const QStringList &extensions, ScanFilter filter);

// What a drop from a file manager holds, for a tab that takes files of the given types.
struct DroppedItems
{
    QStringList folders; // existing folders, in the order dropped
    QStringList files;   // existing files of the tab's types
    QStringList refused; // everything else, by name: other types, missing files, web links
};
DroppedItems sortDropped(const QList<QUrl> &urls, const QStringList &extensions, ScanFilter filter);
// How many of the dropped files, and of the files in the dropped folders, are of those types.
qsizetype usableCount(const QList<QUrl> &urls, const QStringList &extensions, ScanFilter filter);

// The folder's entries (not recursive) that pass the filter, in code-point order of their
// names, each joined onto the folder text. Sub-folders are not told apart from files.
// On a listing error: empty, with the reason in *error. Names that are not valid text in the
// system's encoding can't be opened by what they read as: they are left out, and listed (as
// read) in *badNames.
QStringList scanFolder(const QString &folder,
                       const QStringList &extensions,
                       ScanFilter filter,
                       QString *error = nullptr,
                       QStringList *badNames = nullptr);

// A folder tree's sources: the folder's own, then each subfolder's in turn, every folder's names
// filtered and ordered as scanFolder does. Hidden folders, symlinked folders and `excluded` (an
// output folder inside the tree) are left out, and only regular files, or links to them, are
// taken. A walk that `stop` ends early, or that runs past `deadline`, is not complete.
struct TreeScan
{
    QStringList sources;
    QString error;                             // the top folder could not be listed
    QList<QPair<QString, QString>> unreadable; // folders below it that could not: path, reason
    qsizetype topCount = 0;                    // sources in the top folder itself
    qsizetype subfolders = 0; // folders directly below the top that hold sources somewhere
    QStringList badNames;     // files and folders left out for names that are not valid text
    bool complete = true;
};
TreeScan scanTree(const QString &root,
                  const QStringList &extensions,
                  ScanFilter filter,
                  const QString &excluded = {},
                  const std::atomic_bool *stop = nullptr,
                  QDeadlineTimer deadline = QDeadlineTimer::Forever);

// Where a source's output goes. Rule A: a typed folder as it stands (relative to the working
// directory), else the source's folder. Rule B: an absolute folder as it stands, a relative one
// beside the source, else the source's folder. With a `root` (a tree of sources) a typed folder
// is worked out for the root, and the source's folders below the root are repeated under it.
enum class OutputRule { A, B };
QString outputFolder(OutputRule rule,
                     const QString &folderText,
                     const QString &source,
                     const QString &root = {});
// Creates the folder with its parents when missing. An empty text means the working folder.
bool ensureFolder(const QString &folder, QString *error = nullptr);

// Why `path` can't be read as a source: it is not a regular file (a pipe, a device, a folder,
// even behind a link); empty for a regular file, or a path that names nothing.
QString notAFileReason(const QString &path);

// Whether `output` is a regular file already, no older than `source`: a source's job done
// before. Not older, rather than newer, so an output that keeps its source's date counts too.
bool isUpToDate(const QString &output, const QString &source);
// Gives `to` the modification time of `from`, to the nanosecond: a converted file keeps the date
// its source was made. False when either can't be reached.
bool keepModifiedTime(const QString &from, const QString &to);

// The rename counter's starting value: a whole decimal number, sign allowed, blanks ignored;
// 1 for anything else.
qint64 parseStartNumber(const QString &text);
// The counter zero-padded to three characters, a minus sign counting as one ("-05").
QString renameNumber(qint64 number);

// "{count} file(s): a, b … +{rest} more", or "No files selected".
QString selectionSummary(const QStringList &paths);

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

// How the names of temporary outputs start: hidden, and the program's own.
constexpr QLatin1String TEMP_NAME_PREFIX(".kettlereel-");

// An output written under a temporary name in its own folder and moved into place only when
// the job succeeds, so no half-written file ever stands under the output's name.
// The temporary name ends in the output's extension, which tools read the container from.
// No file is ever destroyed by an output: one that stands under the final name goes to the
// desktop Trash, and where the Trash can't take it the output takes a numbered free name.
class PendingOutput
{
public:
    // What became of a file that stood under the final name.
    enum class Displaced {
        Nothing,   // the name was free
        ToTrash,   // the older file is in the Trash
        KeptAside, // the older file stays; the output took a numbered name (finalPath())
    };

    // Reserves a fresh temporary file beside `finalPath`, ending in `extension` (with its dot)
    // or else in the final name's own. False (and *error) when the folder can't take one.
    bool reserve(const QString &finalPath, QString *error = nullptr, const QString &extension = {});
    // Moves the temporary file to the final name. On failure the temporary file stays, for
    // the caller to keep or discard.
    bool commit(QString *error = nullptr);
    // Removes the temporary file, if any.
    void discard();

    QString finalPath() const { return m_final; }
    QString tempPath() const { return m_temp; }
    // After a commit: what became of the file under the name first wanted, `wantedPath()`.
    Displaced displaced() const { return m_displaced; }
    QString wantedPath() const { return m_wanted; }

private:
    QString m_final;
    QString m_temp;
    QString m_wanted;
    Displaced m_displaced = Displaced::Nothing;
};

// Moves `from` to `to` unless something stands there already (errno EEXIST), on any file
// system. 0 on success, -1 with errno set otherwise.
int renameNoReplace(const QString &from, const QString &to);
// The longest file name, in bytes, that Linux file systems take.
constexpr qsizetype FILE_NAME_MAX_BYTES = 255;
// The name as it stands when the file system takes it; else shortened in the middle of its
// stem ("…"), so the stem's start, its end (where a "_converted" or a number stands) and the
// extension stay.
QString fitFileName(const QString &name, qsizetype maxBytes = FILE_NAME_MAX_BYTES);
// "name (2).ext" for "name.ext": the numbered variant of a file name, fitted.
QString numberedName(const QString &name, int number);
