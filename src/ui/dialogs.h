#pragma once

#include "core/choosers.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Lets the user choose several files; an empty list when nothing was chosen.
QStringList browseMultiFiles(QWidget *parentWidget,
                             const FileTypes &filetypes,
                             const QString &title = {});

// Every message box of the program opens through here, so that tests can watch and answer
// them instead of being blocked by a modal window.
enum class BoxKind { Information, Warning, Error, Question };
// Returns the answer: true for OK or Yes.
using BoxHook = std::function<bool(BoxKind, const QString &title, const QString &text)>;
void setMessageBoxHook(BoxHook hook);
// Shows the box and waits for the user; a Question offers Yes and No and answers true for Yes.
bool messageBox(QWidget *parent, BoxKind kind, const QString &title, const QString &text);
