// The preferences file: read, merged over the defaults, saved whole.
#include "prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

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

// The file's object, or nothing when the bytes hold no JSON object within the bounds.
std::optional<Json> parseObject(const QByteArray &bytes)
{
    if (bytes.size() > Prefs::MAX_FILE_BYTES)
        return std::nullopt;
    // The parser itself does not recurse, but copying and writing the values it builds would;
    // past the bound nothing more is kept and the whole file counts as unreadable.
    bool tooDeep = false;
    const Json::parser_callback_t bound = [&tooDeep](int depth, Json::parse_event_t event, Json &) {
        const bool opens = event == Json::parse_event_t::object_start
                           || event == Json::parse_event_t::array_start;
        // `depth` counts the objects and arrays around this one.
        tooDeep = tooDeep || (opens && depth >= Prefs::MAX_DEPTH);
        return !tooDeep;
    };
    Json parsed = Json::parse(asUtf8(bytes), bound, /*allow_exceptions=*/false);
    if (tooDeep || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

} // namespace

const QStringList &Prefs::presets()
{
    static const QStringList PRESETS = {
        QStringLiteral("ultrafast"),
        QStringLiteral("superfast"),
        QStringLiteral("veryfast"),
        QStringLiteral("faster"),
        QStringLiteral("fast"),
        QStringLiteral("medium"),
        QStringLiteral("slow"),
        QStringLiteral("slower"),
        QStringLiteral("veryslow"),
    };
    return PRESETS;
}

const QStringList &Prefs::audioCodecs()
{
    static const QStringList CODECS = {
        QStringLiteral("pcm_s16le"),
        QStringLiteral("aac"),
        QStringLiteral("copy"),
    };
    return CODECS;
}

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
    // Cut as the Settings field cuts a typed fraction; a hand-edited 1e300 is no quality.
    const double whole = std::trunc(it->get<double>());
    return whole >= MIN_CRF && whole <= MAX_CRF ? int(whole) : DEFAULT_CRF.fallback;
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

QString Prefs::toolPath(const Setting<const char *> &setting) const
{
    // Blank text names no program at all.
    const QString path = text(setting);
    return path.trimmed().isEmpty() ? QString::fromUtf8(setting.fallback) : path;
}

QString Prefs::choice(const Setting<const char *> &setting, const QStringList &choices) const
{
    const QString value = text(setting);
    return choices.contains(value) ? value : QString::fromUtf8(setting.fallback);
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
    m_keepUnread = false;
    const QFileInfo info(m_path);
    if (!info.isFile())
        return;
    QFile file(m_path);
    // One byte past the bound tells a file that is too large, without reading all of it.
    const std::optional<Json> parsed = file.open(QIODevice::ReadOnly)
                                           ? parseObject(file.read(MAX_FILE_BYTES + 1))
                                           : std::nullopt;
    if (!parsed) {
        // Likely a hand edit gone wrong: worth keeping. An empty file holds nothing to keep.
        m_keepUnread = info.size() > 0;
        return;
    }
    for (const auto &[key, value] : parsed->items())
        m_data->values[key] = value;
}

QString Prefs::keepUnread()
{
    if (!m_keepUnread)
        return {};
    // Moved, not copied: that needs no read access, leaves a linked file's target as it is and
    // costs nothing for a huge file. An older .bad gives way to a newer unreadable file.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(badPath()).constData())
        != 0) {
        const int error = errno;
        // A file gone meanwhile leaves nothing to keep.
        if (error != ENOENT)
            return QStringLiteral("could not keep the unreadable file as %1: %2")
                .arg(badPath(), qt_error_string(error));
    }
    m_keepUnread = false;
    return {};
}

QString Prefs::write() const
{
    try {
        const std::string text = dump(m_data->values);
        // A file that the next start would not read is not written; the one there stays.
        if (qint64(text.size()) > MAX_FILE_BYTES)
            return QStringLiteral("the file would take %1 bytes, more than the %2 read at start")
                .arg(text.size())
                .arg(MAX_FILE_BYTES);
        // QSaveFile writes beside the target and renames over it, so a failed or interrupted
        // save leaves the previous file as it was. Unbuffered, a short write (disk full, size
        // limit) shows in the count instead of being committed as a truncated file.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return file.errorString();
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            const int writeErrno = errno;
            const QString error = file.error() != QFileDevice::NoError
                                      ? file.errorString()
                                      : qt_error_string(writeErrno);
            file.cancelWriting();
            return error;
        }
        if (!file.commit())
            return file.errorString();
    } catch (const Json::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

void Prefs::save()
{
    // Kept before the QSaveFile opens, which would write through a link that the move takes
    // away; a file that could not be kept is not replaced.
    QString error = keepUnread();
    if (error.isEmpty())
        error = write();
    // The one line that goes to standard output, as it always has.
    if (!error.isEmpty())
        std::cout << "[Prefs] Could not save: " << error.toStdString() << std::endl;
}
