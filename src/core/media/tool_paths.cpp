// Which program file runs for a configured ffmpeg, ffprobe or ffplay.
#include "tool_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Turns a configured name or path into the program file to run. Text with a slash counts as a
// path, while a bare name is looked up in the bundle folder and then on PATH. A miss is an empty
// string, except from toolProgram, which then hands back the trimmed text.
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
    // Directories can carry the execute permission too, so isExecutable() alone would accept a
    // folder.
    return info.isFile() && info.isExecutable();
}

QString findTool(const QString &configured, const QString &bundle)
{
    const QString text = configured.trimmed();
    if (text.isEmpty())
        return {};
    // A path that fails the check ends the search here, without trying the bundle or PATH.
    if (text.contains(u'/'))
        return isExecutableFile(text) ? QFileInfo(text).absoluteFilePath() : QString();
    if (!bundle.isEmpty()) {
        const QDir dir(bundle);
        // For "ffmpeg" this tries "ffmpeg.exe" first, then "ffmpeg".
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
        // "/opt/ff/ffmpeg" gives "/opt/ff/ffplay"; if that can't be run, the ordinary search below
        // still follows.
        const QString beside = QFileInfo(text).dir().filePath(QStringLiteral("ffplay"));
        if (isExecutableFile(beside))
            return QFileInfo(beside).absoluteFilePath();
    }
    return findTool(QStringLiteral("ffplay"), bundle);
}

static constexpr char READER_NAME[] = "kettlereel-reader";

QString readerProgram(const QString &ffprobeConfigured)
{
    const QString text = ffprobeConfigured.trimmed();
    if (text.contains(u'/')) {
        // A folder of another ffmpeg build: only a reader built with it reads as it does.
        const QString beside = QFileInfo(text).dir().filePath(QLatin1String(READER_NAME));
        // Unlike in findFfplay, a miss here is final.
        return isExecutableFile(beside) ? QFileInfo(beside).absoluteFilePath() : QString();
    }
    const QStringList places = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(READER_NAME)),
#ifdef KETTLEREEL_READER_FROM_BIN
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral(KETTLEREEL_READER_FROM_BIN)),
#endif
#ifdef KETTLEREEL_READER_BUILT
        QStringLiteral(KETTLEREEL_READER_BUILT),
#endif
    };
    // The order of the list decides: the first runnable file wins, starting with the application's
    // own folder.
    for (const QString &place : places) {
        if (isExecutableFile(place))
            return place;
    }
    return {};
}
