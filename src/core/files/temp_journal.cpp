// The journal of temporary outputs, and the tidy-up of those a dead instance left.
#include "temp_journal.h"

#include "names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line names one path of at most PATH_MAX bytes, each byte escaped at worst as "%XX". A longer
// line names nothing: it is passed over unread, so a note of any size costs little memory.
constexpr qsizetype MAX_LINE_BYTES = 3 * PATH_MAX;
// Far more outputs than a run makes, even for a folder of a hundred thousand photos; a note
// longer than this (damaged, or not ours) is read no further.
constexpr int MAX_NOTE_LINES = 1000000;
// A note that can't be judged by its process, left unwritten this long, belongs to an instance
// that has surely ended.
constexpr qint64 STALE_SECONDS = 24 * 60 * 60;

// When a process started, in clock ticks after boot: with its number, it names one process
// for good, even once the number is used again.
qint64 processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in brackets, may hold blanks: count the fields after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the line is the 20th after the name.
    bool ok = false;
    const qint64 start = fields.value(19).toLongLong(&ok);
    return ok ? start : -1;
}

// This boot's identity, as 32 hexadecimal digits; empty when it can't be read.
QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString id = QString::fromLatin1(file.read(64)).trimmed().remove(u'-').toLower();
    const bool hex = std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
    return id.size() == 32 && hex ? id : QString();
}

// The number of this process's pid namespace ("pid:[4026531836]"); empty when it can't be read.
QString pidNamespace()
{
    char link[64];
    const ssize_t size = ::readlink("/proc/self/ns/pid", link, sizeof link);
    if (size <= 0 || size >= ssize_t(sizeof link))
        return {};
    const QString text = QString::fromLatin1(link, size);
    if (!text.startsWith(QLatin1String("pid:[")) || !text.endsWith(u']'))
        return {};
    const QString number = text.mid(5, text.size() - 6);
    bool ok = false;
    number.toULongLong(&ok);
    return ok ? number : QString();
}

// Where an instance runs and which process it is. A note is named
// "<pid>-<start>-<boot>-<namespace>"; older versions named theirs "<pid>-<start>" alone.
struct Instance
{
    qint64 pid = 0;
    qint64 start = 0;
    QString boot;
    QString pidNamespace;

    // Its process can be looked up from here: it runs on this boot, in this namespace.
    bool isLocal(const Instance &own) const
    {
        return !own.boot.isEmpty() && !own.pidNamespace.isEmpty() && boot == own.boot
               && pidNamespace == own.pidNamespace;
    }
    bool isRunning() const { return processStart(pid) == start; }

    QString name() const
    {
        // A fact that can't be read is written as one that matches no one's.
        return QString::number(pid) + u'-' + QString::number(start) + u'-'
               + (boot.isEmpty() ? QStringLiteral("unknown") : boot) + u'-'
               + (pidNamespace.isEmpty() ? QStringLiteral("unknown") : pidNamespace);
    }
    static std::optional<Instance> fromName(const QString &name)
    {
        const QStringList parts = name.split(u'-');
        if (parts.size() != 2 && parts.size() != 4)
            return std::nullopt;
        Instance instance;
        bool pidOk = false;
        bool startOk = false;
        instance.pid = parts.at(0).toLongLong(&pidOk);
        instance.start = parts.at(1).toLongLong(&startOk);
        if (!pidOk || !startOk || instance.pid <= 0)
            return std::nullopt;
        if (parts.size() == 4) {
            instance.boot = parts.at(2);
            instance.pidNamespace = parts.at(3);
        }
        return instance;
    }
};

const Instance &ownInstance()
{
    static const Instance OWN{::getpid(), processStart(::getpid()), bootId(), pidNamespace()};
    return OWN;
}

// The paths a note names, one at a time.
class NoteReader
{
public:
    // Takes `fd`, open on the note.
    explicit NoteReader(int fd)
    {
        m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }

    // The next path; false after the last, or once MAX_NOTE_LINES lines were read.
    bool next(QByteArray *path)
    {
        // Room for the longest line, its break and the terminating zero readLine() adds.
        char line[MAX_LINE_BYTES + 2];
        while (m_lines < MAX_NOTE_LINES) {
            qint64 size = m_file.readLine(line, sizeof line);
            if (size <= 0)
                return false;
            ++m_lines;
            if (line[size - 1] == '\n' || size < qint64(sizeof line) - 1) {
                const qint64 length = line[size - 1] == '\n' ? size - 1 : size;
                *path = QByteArray::fromPercentEncoding(QByteArray::fromRawData(line, length));
                if (!path->isEmpty())
                    return true;
                continue;
            }
            // Too long to name a path: the rest of it goes unread.
            do
                size = m_file.readLine(line, sizeof line);
            while (size > 0 && line[size - 1] != '\n');
        }
        m_cut = true;
        return false;
    }
    // Lines were left unread at MAX_NOTE_LINES.
    bool isCut() const { return m_cut; }

private:
    QFile m_file;
    int m_lines = 0;
    bool m_cut = false;
};

// The note at `path`, if it is a plain file; -1 otherwise, with errno set. A link is never
// followed, nor does a pipe hold up the start.
int openNote(const QByteArray &path, struct stat *info)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool isTempFolder(const QString &folder)
{
    return folder == QDir::tempPath() || folder == QLatin1String("/tmp")
           || folder == QLatin1String("/var/tmp");
}

// Removes the plain files of a folder of passes (links stay, and with them the folder), then
// the folder; true when it went. Only one of the program's own, directly in a temporary folder
// and owned by this user.
bool removePassFolder(const QByteArray &path)
{
    const QString name = QFile::decodeName(path);
    if (!baseName(name).startsWith(PASS_FOLDER_PREFIX) || !isTempFolder(folderPart(name)))
        return false;
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid())
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The folder looked at is the one opened, not one put in its place meanwhile.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        ::close(fd);
        return false;
    }
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    while (const dirent *entry = ::readdir(folder)) {
        struct stat file;
        if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(folder);
    return ::rmdir(path.constData()) == 0;
}

// Removes what a dead instance's note names, if it is a temporary output or a folder of passes
// (never a file a note names by mistake); true when it went.
bool removeNoted(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return removePassFolder(path);
    return S_ISREG(info.st_mode) && baseName(QFile::decodeName(path)).startsWith(TEMP_NAME_PREFIX)
           && ::unlink(path.constData()) == 0;
}

std::mutex &journalLock()
{
    static std::mutex lock;
    return lock;
}

int &journalFd()
{
    static int fd = -1;
    return fd;
}

// This instance's note, once opened: it stays where it was made whatever the environment says
// later.
QString &notePath()
{
    static QString path;
    return path;
}

void writeNoteLine(const QString &path)
{
    const std::lock_guard guard(journalLock());
    int &fd = journalFd();
    if (fd < 0) {
        const QString folder = tempJournalFolder();
        if (!QDir().mkpath(folder))
            return;
        const QString note = folder + u'/' + ownInstance().name();
        fd = ::open(QFile::encodeName(note).constData(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0600);
        if (fd < 0)
            return;
        notePath() = note;
    }
    // One line a path; escaped, since a name may hold a line break.
    const QByteArray line
        = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toPercentEncoding("/") + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

// Nothing that the note names is there any more.
bool allGone(const QString &note)
{
    struct stat info;
    const int fd = openNote(QFile::encodeName(note), &info);
    if (fd < 0)
        return errno == ENOENT;
    NoteReader reader(fd);
    QByteArray path;
    while (reader.next(&path)) {
        struct stat file;
        if (::lstat(path.constData(), &file) == 0)
            return false;
    }
    return !reader.isCut();
}

} // namespace

QString tempJournalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/kettlereel/pending");
}

void noteTempFile(const QString &path)
{
    writeNoteLine(path);
}

void noteTempFolder(const QString &path)
{
    writeNoteLine(path);
}

void closeTempJournal()
{
    const std::lock_guard guard(journalLock());
    int &fd = journalFd();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    QString &note = notePath();
    if (note.isEmpty() || !allGone(note))
        return;
    ::unlink(QFile::encodeName(note).constData());
    note.clear();
}

int removeOrphanedTempFiles()
{
    const QDir folder(tempJournalFolder());
    const Instance &own = ownInstance();
    const qint64 now = qint64(std::time(nullptr));
    int removed = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const std::optional<Instance> instance = Instance::fromName(name);
        if (!instance || name == own.name())
            continue;
        const QByteArray note = QFile::encodeName(folder.filePath(name));
        struct stat info;
        const int fd = openNote(note, &info);
        if (fd < 0)
            continue;
        // Still running: its files are being written. One whose process can't be looked up
        // from here may be running too, unless it has said nothing for a day.
        const bool ended = instance->isLocal(own) ? !instance->isRunning()
                                                  : now - qint64(info.st_mtime) > STALE_SECONDS;
        if (!ended) {
            ::close(fd);
            continue;
        }
        NoteReader reader(fd);
        QByteArray path;
        while (reader.next(&path)) {
            if (removeNoted(path))
                ++removed;
        }
        ::unlink(note.constData());
    }
    return removed;
}
