// Which program file runs for a configured ffmpeg, ffprobe or ffplay.
#include "tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString bundleDir()
{
#ifdef KETTLEREEL_PACKAGED
    return QCoreApplication::applicationDirPath();
#else
    return {};
#endif
}

static bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString findTool(const QString &configured, const QString &bundle)
{
    const QString text = configured.trimmed();
    if (text.isEmpty())
        return {};
    if (text.contains(u'/'))
        return isExecutableFile(text) ? QFileInfo(text).absoluteFilePath() : QString();
    if (!bundle.isEmpty()) {
        const QDir dir(bundle);
        for (const QString &name : {text + QStringLiteral(".exe"), text}) {
            if (isExecutableFile(dir.filePath(name)))
                return dir.filePath(name);
        }
    }
    return QStandardPaths::findExecutable(text);
}

QString toolProgram(const QString &configured, const QString &bundle)
{
    const QString found = findTool(configured, bundle);
    return found.isEmpty() ? configured.trimmed() : found;
}

QString findFfplay(const QString &ffmpegConfigured, const QString &bundle)
{
    const QString text = ffmpegConfigured.trimmed();
    if (text.contains(u'/')) {
        const QString beside = QFileInfo(text).dir().filePath(QStringLiteral("ffplay"));
        if (isExecutableFile(beside))
            return QFileInfo(beside).absoluteFilePath();
    }
    return findTool(QStringLiteral("ffplay"), bundle);
}
