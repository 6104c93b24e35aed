// The output-folder rules.
#include "output_folder.h"

#include "names.h"

#include <QDir>
#include <QFile>

#include <filesystem>

QString outputFolder(OutputRule rule,
                     const QString &folderText,
                     const QString &source,
                     const QString &root)
{
    const QString text = folderText.trimmed();
    if (text.isEmpty())
        return folderPart(source);
    // The inner call passes no root, so it goes one level deep; "x" stands for a file directly in
    // the root, as its folder is what counts.
    if (!root.isEmpty()) {
        // The rules give the root's output folder; the source's folders below the root follow.
        const QString top = outputFolder(rule, text, joinPath(root, QStringLiteral("x")));
        // Rule B, "out", root "/m" and source "/m/a/b.mov": top is "/m/out", below is "a", and the
        // result "/m/out/a".
        const QString below = pathBelow(root, folderPart(source));
        return below.isEmpty() ? top : joinPath(top, below);
    }
    if (rule == OutputRule::A || QDir::isAbsolutePath(text))
        return text;
    return joinPath(folderPart(source), text);
}

bool ensureFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty())
        return true;
    std::error_code code;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    if (std::filesystem::is_directory(path, code))
        return true;
    std::filesystem::create_directories(path, code);
    // The folder itself is looked at again, because create_directories also returns false without
    // an error when the folder was already there.
    if (!code && std::filesystem::is_directory(path, code))
        return true;
    if (error)
        *error = code ? QString::fromLocal8Bit(code.message()) : QStringLiteral("Not a folder");
    return false;
}
