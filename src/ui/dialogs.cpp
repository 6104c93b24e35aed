/*
 * Asks the user for files or for an answer. browseMultiFiles prefers kdialog, whose text answer it
 * splits into paths, and otherwise opens Qt's dialog. messageBox gives way to the hook that
 * setMessageBoxHook stored, so no window opens while one is set.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

// ---- Multi-file chooser --------------------------------------------------------------------

QStringList browseMultiFiles(QWidget *parentWidget, const FileTypes &filetypes, const QString &title)
{
    if (kdialogAvailable()) {
        const QString answer = browseKdialog(ChooserMode::Files, filetypes);
        QStringList paths;
        for (const QString &line : answer.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
            // Blank lines, such as the one after a final line break, are no paths; an empty answer
            // gives an empty list.
            if (!line.trimmed().isEmpty())
                paths << chosenPath(line);
        }
        return paths;
    }
    return QFileDialog::getOpenFileNames(parentWidget, title, {}, dialogNameFilters(filetypes));
}

// ---- Message boxes -------------------------------------------------------------------------

static BoxHook &boxHook()
{
    static BoxHook hook;
    return hook;
}

void setMessageBoxHook(BoxHook hook)
{
    // An empty function brings the real boxes back.
    boxHook() = std::move(hook);
}

bool messageBox(QWidget *parent, BoxKind kind, const QString &title, const QString &text)
{
    if (boxHook())
        return boxHook()(kind, title, text);
    switch (kind) {
    case BoxKind::Information:
        QMessageBox::information(parent, title, text);
        return true;
    case BoxKind::Warning:
        QMessageBox::warning(parent, title, text);
        return true;
    case BoxKind::Error:
        QMessageBox::critical(parent, title, text);
        return true;
    case BoxKind::Question:
        // Closing the box without choosing counts as No.
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    }
    return false;
}
