#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

// Makes the whole tab a drop target: `take` gets the addresses dropped anywhere on it, fields
// included (a line edit would otherwise paste the file's address as text). A drop of text
// is taken too, as no addresses, so that the tab can say in its log why it can't use it.
void acceptFileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take);
// The log lines that answer a drop the tab can't use.
inline const QString DROP_NOT_FILES = QStringLiteral(
    "⚠  Only files and folders can be dropped here.");
inline const QString ONE_FILE_LINE = QStringLiteral(
    "⚠  This tab takes one file at a time: using %1.");
QString dropRefusedLine(const QStringList &names);
