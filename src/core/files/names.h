#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

// File-name rules, on text alone (nothing here looks at the disk): stems and suffixes, paths
// joined and split, names fitted to the file system and numbered, rename numbers.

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

// The rename counter's starting value: a whole decimal number, sign allowed, blanks ignored;
// 1 for anything else.
qint64 parseStartNumber(const QString &text);
// The counter zero-padded to three characters, a minus sign counting as one ("-05").
QString renameNumber(qint64 number);

// "{count} file(s): a, b … +{rest} more", or "No files selected".
QString selectionSummary(const QStringList &paths);

// How the names of temporary outputs start: hidden, and the program's own.
constexpr QLatin1String TEMP_NAME_PREFIX(".kettlereel-");

// The longest file name, in bytes, that Linux file systems take.
constexpr qsizetype FILE_NAME_MAX_BYTES = 255;
// The name as it stands when the file system takes it; else shortened in the middle of its
// stem ("…"), so the stem's start, its end (where a "_converted" or a number stands) and the
// extension stay.
QString fitFileName(const QString &name, qsizetype maxBytes = FILE_NAME_MAX_BYTES);
// "name (2).ext" for "name.ext": the numbered variant of a file name, fitted.
QString numberedName(const QString &name, int number);
