#include "choosers.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

QString kdialog_filter_text(const FileTypes &filetypes)
{
    QStringList parts;
    for (const auto &[description, patterns] : filetypes) {
        if (patterns != QLatin1String("*.*"))
            parts << patterns;
    }
    return parts.join(u' ');
}

QStringList kdialog_args(ChooserMode mode, const FileTypes &filetypes)
{
    const QString home = QDir::homePath();
    const QString filter = kdialog_filter_text(filetypes);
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

QString dialog_name_filters(const FileTypes &filetypes)
{
    QStringList filters;
    for (const auto &[description, patterns] : filetypes) {
        // "*.*" means every file here, also those without a dot in their name.
        const QString shown = patterns == QLatin1String("*.*") ? QStringLiteral("*") : patterns;
        filters << QStringLiteral("%1 (%2)").arg(description, shown);
    }
    return filters.join(QStringLiteral(";;"));
}

bool _kdialog_available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("kdialog")).isEmpty();
}

QString _browse_kdialog(ChooserMode mode, const FileTypes &filetypes, int timeout_ms)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("kdialog"), kdialog_args(mode, filetypes));
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
