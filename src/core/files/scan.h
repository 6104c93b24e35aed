#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

// Finding the sources: which names a tab takes, what a drop holds, a folder's listing and the
// walk through a folder tree.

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
