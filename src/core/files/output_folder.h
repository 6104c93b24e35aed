#pragma once

#include <QString>

// Where a source's output goes, and the folder made when it is missing.

// Rule A: a typed folder as it stands (relative to the working directory), else the source's
// folder. Rule B: an absolute folder as it stands, a relative one beside the source, else the
// source's folder. With a `root` (a tree of sources) a typed folder is worked out for the root,
// and the source's folders below the root are repeated under it.
enum class OutputRule { A, B };
QString outputFolder(OutputRule rule,
                     const QString &folderText,
                     const QString &source,
                     const QString &root = {});
// Creates the folder with its parents when missing. An empty text means the working folder.
bool ensureFolder(const QString &folder, QString *error = nullptr);
