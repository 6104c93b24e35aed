// File-name rules on text alone.
#include "names.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// The index of the dot that starts the extension, or -1: leading dots don't count.
qsizetype extensionDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 marks a hidden name and -1 means no dot at all; neither starts an
    // extension.
    if (dot <= 0)
        return -1;
    // "..mp4" has its last dot at 1 with nothing but a dot before it, so the answer is -1;
    // "a.b.mp4" stops at the "a" and gives 3.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name.at(i) != u'.')
            return dot;
    }
    return -1;
}

} // namespace

QString fileStem(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    // Without an extension the whole name is the stem, so name.mid(stem.size()) gives the
    // extension or nothing; fitFileName and numberedName split names that way.
    return dot < 0 ? name : name.left(dot);
}

QString nameSuffix(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot).toLower();
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // "/a/b" → "/a", "/a" → "/", "a//b" → "a"
    qsizetype end = slash;
    while (end > 0 && path.at(end - 1) == u'/')
        --end;
    return end == 0 ? path.left(1) : path.left(end);
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (QDir::isAbsolutePath(name))
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString pathBelow(const QString &root, const QString &path)
{
    if (root.isEmpty())
        return {};
    // The closing "/" keeps "/ab/c" from passing as below "/a"; a root of "/" already has it.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
}

QString nameBelow(const QString &root, const QString &path)
{
    const QString below = pathBelow(root, path);
    return below.isEmpty() ? baseName(path) : below;
}

qint64 parseStartNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString digits = trimmed;
    // One sign is taken off for the check alone: "+-5" still holds a "-" afterwards and gives 1.
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits.remove(0, 1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return 1;
    bool ok = false;
    // Read with its sign; a number too large for 64 bits clears ok and gives 1.
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? value : 1;
}

QString renameNumber(qint64 number)
{
    // The sign is cut from the text, as the lowest qint64 has no positive counterpart to negate
    // to.
    QString digits = QString::number(number);
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    // 7 becomes "007", -5 becomes "-05", and 1234 stays as it is.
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
    // The names go in last, so a "%1" in a file name isn't taken for a placeholder.
    QString text = QStringLiteral("%1 file(s): %2").arg(paths.size()).arg(names.join(u", "));
    if (paths.size() > 2)
        text += QStringLiteral(" … +%1 more").arg(paths.size() - 2);
    return text;
}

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
    // Up to 24 UTF-16 units of the stem's end are kept; a stem no longer than that leaves the head
    // empty, and the "…" then comes first.
    qsizetype tailSize = std::min<qsizetype>(stem.size(), 24);
    if (tailSize < stem.size() && stem.at(stem.size() - tailSize).isLowSurrogate())
        ++tailSize;
    QString head = stem.left(stem.size() - tailSize);
    const QString rest = QStringLiteral("…") + stem.right(tailSize) + extension;
    const qsizetype restBytes = bytes(rest);
    // A stem of 300 ASCII letters with ".mp4" and a limit of 255: the rest takes 3 + 24 + 4 = 31
    // bytes, so the head shrinks from 276 letters to 224.
    while (!head.isEmpty() && bytes(head) + restBytes > maxBytes)
        chopOne(head);
    QString fitted = head + rest;
    // An extension too long by itself: cut from the end.
    while (bytes(fitted) > maxBytes)
        chopOne(fitted);
    return fitted;
}

QString numberedName(const QString &name, int number)
{
    // The number joins the stem's end, which fitFileName keeps when it shortens the middle.
    const QString stem = fileStem(name);
    return fitFileName(stem + QStringLiteral(" (") + QString::number(number) + u')'
                       + name.mid(stem.size()));
}
