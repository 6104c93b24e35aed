// The records of what made each output, in the user's cache.
#include "output_record.h"

#include "file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record's first word; a record of another form is no record.
constexpr char RECORD_FORM[] = "kettlereel-output-1";
// A record is a line; anything longer is not one of ours.
constexpr qint64 RECORD_MAX_BYTES = 8192;

struct Stamp
{
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
};

bool stampOf(const QByteArray &path, Stamp *stamp)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *stamp = {qint64(info.st_size), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
    return true;
}

// The record's line for an output: the recipe, what the file was when recorded, and its path,
// so two paths whose hashes met would still not pass for each other.
QByteArray recordLine(const QByteArray &key, const Stamp &stamp, const QByteArray &path)
{
    return QByteArray(RECORD_FORM) + ' ' + key + ' ' + QByteArray::number(stamp.size) + ' '
           + QByteArray::number(stamp.seconds) + ' ' + QByteArray::number(stamp.nanoseconds) + ' '
           + path + '\n';
}

// The record's file for an output's real path: spread over 256 folders, so a library of tens
// of thousands of outputs never makes one huge folder.
QString recordPath(const QByteArray &realPath)
{
    const QByteArray hash = QCryptographicHash::hash(realPath, QCryptographicHash::Sha1).toHex();
    return outputRecordsFolder() + u'/' + QLatin1String(hash.left(2)) + u'/'
           + QLatin1String(hash.mid(2));
}

// The output's path with links and dots resolved, as one file has only one; empty when it
// isn't there.
QByteArray realPathOf(const QString &output)
{
    const QString real = QFileInfo(output).canonicalFilePath();
    return real.isEmpty() ? QByteArray() : QFile::encodeName(real);
}

} // namespace

QString outputRecordsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/kettlereel/outputs");
}

QByteArray recipeKey(const QString &recipe)
{
    return QCryptographicHash::hash(recipe.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool recordOutput(const QString &output, const QByteArray &key)
{
    const QByteArray real = realPathOf(output);
    Stamp stamp;
    if (real.isEmpty() || !stampOf(real, &stamp))
        return false;
    const QString path = recordPath(real);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // Written beside and moved over the old record, so a reader never sees half of one. No
    // flush to the disk for each output of a batch: a record lost to a crash only means that
    // output is made again.
    const QByteArray line = recordLine(key, stamp, real);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool whole = ::close(fd) == 0 && written == line.size();
    if (!whole || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool isRecordedWith(const QString &output, const QByteArray &key)
{
    const QByteArray real = realPathOf(output);
    Stamp stamp;
    if (real.isEmpty() || !stampOf(real, &stamp))
        return false;
    QFile record(recordPath(real));
    if (!record.open(QIODevice::ReadOnly))
        return false;
    return record.read(RECORD_MAX_BYTES) == recordLine(key, stamp, real);
}

bool isDoneWith(const QString &output, const QString &source, bool numbered, const QByteArray &key)
{
    return !key.isEmpty() && isUpToDate(output, source, numbered) && isRecordedWith(output, key);
}
