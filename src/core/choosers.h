#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The file and folder choosers: kdialog where the desktop has it (its arguments, its time
// limit), and the file-type lists both kinds of dialog show.

// What a chooser picks.
enum class ChooserMode { File, Files, Folder, Save };

// An ordered list of (description, space-separated wildcard patterns).
using FileTypes = QList<QPair<QString, QString>>;

inline const FileTypes ALL_FILES = {{QStringLiteral("All files"), QStringLiteral("*.*")}};

// kdialog is waited for on the UI thread, so it gets a limit.
constexpr int KDIALOG_TIMEOUT_MS = 120 * 1000;

// kdialog's filter: every patterns text but "*.*", in order, joined by one space.
QString kdialogFilterText(const FileTypes &filetypes);
// The arguments after "kdialog" for a mode; every chooser starts in the home folder.
QStringList kdialogArgs(ChooserMode mode, const FileTypes &filetypes);
// The file-type list as name filters for the toolkit's file dialog.
QString dialogNameFilters(const FileTypes &filetypes);

// Whether KDE's chooser is on the search path; asked afresh at every Browse.
bool kdialogAvailable();
// Runs kdialog for the mode and returns its answer (as chosenPath reads it; the lines as they
// stand for several files), or "" when nothing was chosen, it failed, or it ran past the time
// limit (it is then killed).
QString browseKdialog(ChooserMode mode,
                      const FileTypes &filetypes = {},
                      int timeoutMs = KDIALOG_TIMEOUT_MS);

// The path a chooser's answer or an entry names: the text as it stands when something exists
// there, else the text without the blanks around it.
QString chosenPath(const QString &text);
