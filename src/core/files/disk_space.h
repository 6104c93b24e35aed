#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Free space for the outputs of a batch, checked before it starts.

// The bytes an ordinary user may still write on the file system that holds `folder`, or the
// folder's nearest existing parent; nothing when unknown.
std::optional<qint64> freeBytes(const QString &folder);
// Tests put a figure of their own in place of the file system's; an empty function restores it.
void setFreeBytesSource(std::function<std::optional<qint64>(const QString &)> source);

// "1.7 GB", "340 MB", "12 KB", "800 bytes": decimal units, as file managers show sizes; one
// decimal below `wholeFrom` ("30.5 MB" with 100), whole numbers from there on.
QString sizeText(qint64 bytes, int wholeFrom = 10);

struct PlannedOutput
{
    QString folder;
    qint64 bytes = 0;
};

// A file system that the planned outputs would overfill.
struct SpaceShortage
{
    QString folder; // one of the output folders on it
    qint64 needed = 0;
    qint64 free = 0;
};

// Adds up the outputs per file system and names those where they won't fit.
QList<SpaceShortage> spaceShortages(const QList<PlannedOutput> &outputs);
