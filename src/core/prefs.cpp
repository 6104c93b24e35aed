#include "prefs.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <iostream>

using Json = nlohmann::ordered_json;

struct Prefs::Data
{
    Json values;
};

QString prefsFile()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".kettlereel_prefs.json"));
}

namespace {

const Json &defaults()
{
    static const Json DEFAULTS = {
        {Prefs::FFMPEG_PATH.key, Prefs::FFMPEG_PATH.fallback},
        {Prefs::FFPROBE_PATH.key, Prefs::FFPROBE_PATH.fallback},
        {Prefs::OUTPUT_FOLDER.key, Prefs::OUTPUT_FOLDER.fallback},
        {Prefs::DEFAULT_CRF.key, Prefs::DEFAULT_CRF.fallback},
        {Prefs::DEFAULT_PRESET.key, Prefs::DEFAULT_PRESET.fallback},
        {Prefs::DEFAULT_AUDIO.key, Prefs::DEFAULT_AUDIO.fallback},
        {Prefs::THEME.key, Prefs::THEME.fallback},
    };
    return DEFAULTS;
}

std::string dump(const Json &values)
{
    return values.dump(2, ' ', /*ensure_ascii=*/true);
}

// Our own files are pure ASCII. A file edited by hand may be UTF-8 (with or without a byte
// order mark) or, from an old Windows editor, Latin-1; accept both rather than drop the file.
std::string asUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return (utf8.hasError() ? QString::fromLatin1(bytes) : text).toStdString();
}

} // namespace

QByteArray defaultPrefsJson()
{
    return QByteArray::fromStdString(dump(defaults()));
}

Prefs::Prefs()
    : Prefs(prefsFile())
{}

Prefs::Prefs(const QString &path)
    : m_path(path)
    , m_data(std::make_unique<Data>(Data{defaults()}))
{
    load();
}

Prefs::Prefs(Prefs &&) noexcept = default;
Prefs &Prefs::operator=(Prefs &&) noexcept = default;
Prefs::~Prefs() = default;

int Prefs::defaultCrf() const
{
    const auto it = m_data->values.find(DEFAULT_CRF.key);
    if (it == m_data->values.end() || !it->is_number())
        return DEFAULT_CRF.fallback;
    return int(it->get<double>());
}

QString Prefs::defaultCrfText() const
{
    const auto it = m_data->values.find(DEFAULT_CRF.key);
    if (it == m_data->values.end())
        return QString::number(DEFAULT_CRF.fallback);
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_number())
        return QString::number(it->get<double>());
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::number(DEFAULT_CRF.fallback);
}

void Prefs::setDefaultCrf(int crf)
{
    m_data->values[DEFAULT_CRF.key] = crf;
    save();
}

QString Prefs::text(const std::string &key, const QString &fallback) const
{
    const auto it = m_data->values.find(key);
    if (it == m_data->values.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

QString Prefs::text(const Setting<const char *> &setting) const
{
    return text(setting.key, QString::fromUtf8(setting.fallback));
}

void Prefs::setText(const Setting<const char *> &setting, const QString &value)
{
    m_data->values[setting.key] = value.toStdString();
    save();
}

QByteArray Prefs::toJson() const
{
    return QByteArray::fromStdString(dump(m_data->values));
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
        m_data->values[key] = value;
}

void Prefs::save()
{
    QString error;
    try {
        const std::string text = dump(m_data->values);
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
    // The one line that goes to standard output, as it always has.
    if (!error.isEmpty())
        std::cout << "[Prefs] Could not save: " << error.toStdString() << std::endl;
}
