#include "prefs.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <iostream>

QString prefsFile()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".kettlereel_prefs.json"));
}

const Json &prefsDefaults()
{
    static const Json DEFAULTS = {
        {"ffmpeg_path", "ffmpeg"},
        {"ffprobe_path", "ffprobe"},
        {"output_folder", ""},
        {"default_crf", 23},
        {"default_preset", "medium"},
        {"default_audio", "pcm_s16le"},
        {"theme", "dark"},
    };
    return DEFAULTS;
}

Prefs::Prefs()
    : Prefs(prefsFile())
{}

Prefs::Prefs(const QString &path)
    : m_path(path)
    , m_data(prefsDefaults())
{
    load();
}

Json Prefs::get(const std::string &key, const Json &fallback) const
{
    const auto it = m_data.find(key);
    return it == m_data.end() ? fallback : *it;
}

QString Prefs::text(const std::string &key, const QString &fallback) const
{
    const auto it = m_data.find(key);
    if (it == m_data.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

void Prefs::set(const std::string &key, const Json &value)
{
    m_data[key] = value;
    save();
}

// Our own files are pure ASCII. A file edited by hand may be UTF-8 (with or without a byte
// order mark) or, from an old Windows editor, Latin-1; accept both rather than drop the file.
static std::string asUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return (utf8.hasError() ? QString::fromLatin1(bytes) : text).toStdString();
}

void Prefs::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const Json parsed = Json::parse(asUtf8(file.readAll()), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return;
    for (const auto &[key, value] : parsed.items())
        m_data[key] = value;
}

void Prefs::save()
{
    QString error;
    try {
        const std::string text = m_data.dump(2, ' ', /*ensure_ascii=*/true);
        // QSaveFile writes beside the target and renames over it, so a failed or interrupted
        // save leaves the previous file as it was. Unbuffered, a short write (disk full, size
        // limit) shows in the count instead of being committed as a truncated file.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            error = file.errorString();
        } else if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            const int writeErrno = errno;
            error = file.error() != QFileDevice::NoError ? file.errorString()
                                                         : qt_error_string(writeErrno);
            file.cancelWriting();
        } else if (!file.commit()) {
            error = file.errorString();
        }
    } catch (const Json::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty())
        std::cout << "[Prefs] Could not save: " << error.toStdString() << std::endl;
}
