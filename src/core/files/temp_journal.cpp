// The journal of temporary outputs, and the tidy-up of those a dead instance left.
#include "temp_journal.h"

#include "names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

QString instanceName(qint64 pid, qint64 start)
{
    return QString::number(pid) + u'-' + QString::number(start);
}

QString ownName()
{
    static const QString OWN_NAME = instanceName(::getpid(), processStart(::getpid()));
    return OWN_NAME;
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

} // namespace

QString tempJournalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/kettlereel/pending");
}

void noteTempFile(const QString &path)
{
    const std::lock_guard guard(journalLock());
    int &fd = journalFd();
    if (fd < 0) {
        const QString folder = tempJournalFolder();
        if (!QDir().mkpath(folder))
            return;
        fd = ::open(QFile::encodeName(folder + u'/' + ownName()).constData(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0600);
        if (fd < 0)
            return;
    }
    // One line a file; escaped, since a name may hold a line break.
    const QByteArray line
        = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toPercentEncoding("/") + '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

void closeTempJournal()
{
    const std::lock_guard guard(journalLock());
    int &fd = journalFd();
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
    ::unlink(QFile::encodeName(tempJournalFolder() + u'/' + ownName()).constData());
}

int removeOrphanedTempFiles()
{
    const QDir folder(tempJournalFolder());
    int removed = 0;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QStringList parts = name.split(u'-');
        bool pidOk = false;
        bool startOk = false;
        const qint64 pid = parts.value(0).toLongLong(&pidOk);
        const qint64 start = parts.value(1).toLongLong(&startOk);
        if (parts.size() != 2 || !pidOk || !startOk || name == ownName())
            continue;
        // Still running: its files are being written.
        if (processStart(pid) == start)
            continue;
        QFile note(folder.filePath(name));
        if (note.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : note.readAll().split('\n')) {
                const QByteArray path = QByteArray::fromPercentEncoding(line);
                // Only ever a temporary output: never a file a note names by mistake.
                struct stat info;
                if (path.isEmpty()
                    || !baseName(QFile::decodeName(path)).startsWith(TEMP_NAME_PREFIX)
                    || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                if (::unlink(path.constData()) == 0)
                    ++removed;
            }
        }
        note.remove();
    }
    return removed;
}
