// The kdialog bridge and the file-type lists of the choosers.
#include "choosers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString kdialogFilterText(const FileTypes &filetypes)
{
    QStringList parts;
    for (const auto &[description, patterns] : filetypes) {
        if (patterns != QLatin1String("*.*"))
            parts << patterns;
    }
    return parts.join(u' ');
}

QStringList kdialogArgs(ChooserMode mode, const FileTypes &filetypes)
{
    const QString home = QDir::homePath();
    const QString filter = kdialogFilterText(filetypes);
    switch (mode) {
    case ChooserMode::Folder:
        return {QStringLiteral("--getexistingdirectory"), home};
    case ChooserMode::Save:
        return {QStringLiteral("--getsavefilename"), home};
    case ChooserMode::File:
    case ChooserMode::Files: {
        QStringList args{QStringLiteral("--getopenfilename"), home};
        if (!filter.isEmpty())
            args << filter;
        if (mode == ChooserMode::Files)
            args << QStringLiteral("--multiple") << QStringLiteral("--separate-output");
        return args;
    }
    }
    return {};
}

QString dialogNameFilters(const FileTypes &filetypes)
{
    QStringList filters;
    for (const auto &[description, patterns] : filetypes) {
        // "*.*" means every file here, also those without a dot in their name.
        const QString shown = patterns == QLatin1String("*.*") ? QStringLiteral("*") : patterns;
        filters << QStringLiteral("%1 (%2)").arg(description, shown);
    }
    return filters.join(QStringLiteral(";;"));
}

bool kdialogAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("kdialog")).isEmpty();
}

QString browseKdialog(ChooserMode mode, const FileTypes &filetypes, int timeoutMs)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("kdialog"), kdialogArgs(mode, filetypes));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QString answer = QString::fromLocal8Bit(process.readAllStandardOutput());
    while (answer.endsWith(u'\n') || answer.endsWith(u'\r'))
        answer.chop(1);
    return mode == ChooserMode::Files ? answer : chosenPath(answer);
}

QString chosenPath(const QString &text)
{
    // "pic.png " and "pic.png" may both stand in a folder: a path that exists as it stands is
    // the one chosen; blanks around one that doesn't are padding.
    return QFileInfo::exists(text) ? text : text.trimmed();
}
