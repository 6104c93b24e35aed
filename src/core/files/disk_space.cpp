// Free space per file system, and the outputs that won't fit.
#include "disk_space.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

// Holds the replacement set by setFreeBytesSource(); while it is empty, freeBytes() asks the file
// system.
static std::function<std::optional<qint64>(const QString &)> &freeBytesOverride()
{
    static std::function<std::optional<qint64>(const QString &)> source;
    return source;
}

void setFreeBytesSource(std::function<std::optional<qint64>(const QString &)> source)
{
    freeBytesOverride() = std::move(source);
}

// An output folder may not exist yet: the batch creates it.
static QString existingFolder(const QString &folder)
{
    // An empty folder means the current one. The path is made absolute so that the climb below has
    // parents to go through up to the root.
    QString path = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath();
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent; without this stop the loop would never end where even the
        // root is no folder.
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

std::optional<qint64> freeBytes(const QString &folder)
{
    if (freeBytesOverride())
        return freeBytesOverride()(folder);
    const QStorageInfo storage(existingFolder(folder));
    // Unknown is kept apart from zero: spaceShortages() raises no shortage for a folder without a
    // figure.
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

QString sizeText(qint64 bytes, int wholeFrom)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char *const UNITS[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    // The loop runs at least once, as bytes is 1000 or more here, so unit is 0 ("KB") or higher
    // when it indexes UNITS.
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    // A value that rounds up to the next unit is said in it: "1.0 GB", not "1000 MB".
    if (value >= 999.5 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    // The 0.05 keeps a value that rounds up to wholeFrom from showing a decimal: with 10, 9.94
    // gives "9.9", but 9.96 gives "10" rather than "10.0".
    return QStringLiteral("%1 %2")
        .arg(value, 0, 'f', value < wholeFrom - 0.05 ? 1 : 0)
        .arg(QLatin1String(UNITS[unit]));
}

QList<SpaceShortage> spaceShortages(const QList<PlannedOutput> &outputs)
{
    QList<SpaceShortage> shortages;
    QHash<QString, qsizetype> byFileSystem;
    // A batch has thousands of sources in a few folders, and each look at a file system reads
    // the mount table.
    QHash<QString, QString> fileSystemOf;
    for (const PlannedOutput &output : outputs) {
        auto known = fileSystemOf.constFind(output.folder);
        if (known == fileSystemOf.constEnd()) {
            const QString folder = existingFolder(output.folder);
            const QStorageInfo storage(folder);
            // Device and mount root together name the file system, so two folders on one disk
            // share a key. Where the storage is not valid, the existing folder's path is the key
            // and its outputs are added up on their own.
            known = fileSystemOf.insert(output.folder,
                                        storage.isValid() ? QString::fromLocal8Bit(storage.device())
                                                                + u'\n' + storage.rootPath()
                                                          : folder);
        }
        const QString &key = *known;
        const auto found = byFileSystem.constFind(key);
        if (found != byFileSystem.constEnd()) {
            shortages[*found].needed += output.bytes;
        } else {
            // The map holds a position in shortages, so this must come before the append, while
            // size() is still the new entry's index.
            byFileSystem.insert(key, shortages.size());
            shortages.append({output.folder, output.bytes, 0});
        }
    }
    QList<SpaceShortage> overfilled;
    for (SpaceShortage &shortage : shortages) {
        const std::optional<qint64> free = freeBytes(shortage.folder);
        // An exact fit is no shortage: 500 bytes needed with 500 free passes, 501 does not.
        if (free && shortage.needed > *free) {
            shortage.free = *free;
            overfilled << shortage;
        }
    }
    return overfilled;
}
