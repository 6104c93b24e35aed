#pragma once

#include <QString>

// The desktop's Trash (the freedesktop.org layout that file managers read): a file on the home
// file system goes to the home Trash; one on another file system to that file system's own
// Trash folder, never across file systems. Qt's own moveToTrash is not used: where it can't
// make the Trash it moves the file into the working folder instead.

// Moves the file (or link) to the Trash. False, with the reason, when no Trash can take it;
// the file is then left where it was.
bool moveToTrash(const QString &path, QString *error = nullptr);
// The Trash folder that a file at `path` goes to; empty when there is none.
QString trashFolderFor(const QString &path);
