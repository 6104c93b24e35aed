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
    // What this instance set since its last save: all that a save writes over the file.
    Json changes = Json::object();

    void change(const char *key, const Json &value)
    {
        values[key] = value;
        changes[key] = value;
    }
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

// The file's object; nothing when there is no file or it can't be read, with *keep telling
// whether it holds anything worth keeping aside.
std::optional<Json> readObject(const QString &path, bool *keep)
{
    *keep = false;
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    // One byte past the bound tells a file that is too large, without reading all of it.
    std::optional<Json> parsed = file.open(QIODevice::ReadOnly)
                                     ? parseObject(file.read(Prefs::MAX_FILE_BYTES + 1))
                                     : std::nullopt;
    // Likely a hand edit gone wrong: worth keeping. An empty file holds nothing to keep.
    *keep = !parsed && info.size() > 0;
    return parsed;
}

// Moves an unreadable file to `bad` before a save replaces it; why not, if it can't.
QString keepAside(const QString &path, const QString &bad)
{
    // Moved, not copied: that needs no read access, leaves a linked file's target as it is and
    // costs nothing for a huge file. An older .bad gives way to a newer unreadable file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(bad).constData()) != 0) {
        const int error = errno;
        // A file gone meanwhile leaves nothing to keep.
        if (error != ENOENT)
            return QStringLiteral("could not keep the unreadable file as %1: %2")
                .arg(bad, qt_error_string(error));
    }
    return {};
}

// Writes the whole file; why not, if it can't.
QString writeValues(const QString &path, const Json &values)
{
    try {
        const std::string text = dump(values);
        // A file that the next start would not read is not written; the one there stays.
        if (qint64(text.size()) > Prefs::MAX_FILE_BYTES)
            return QStringLiteral("the file would take %1 bytes, more than the %2 read at start")
                .arg(text.size())
                .arg(Prefs::MAX_FILE_BYTES);
        // QSaveFile writes beside the target and renames over it, so a failed or interrupted
        // save leaves the previous file as it was. Unbuffered, a short write (disk full, size
        // limit) shows in the count instead of being committed as a truncated file.
        QSaveFile file(path);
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
    m_data->change(DEFAULT_CRF.key, crf);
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
    m_data->change(setting.key, value.toStdString());
    save();
}

QByteArray Prefs::toJson() const
{
    return QByteArray::fromStdString(dump(m_data->values));
}

void Prefs::load()
{
    bool keep = false;
    if (const std::optional<Json> parsed = readObject(m_path, &keep)) {
        for (const auto &[key, value] : parsed->items())
            m_data->values[key] = value;
    }
}

void Prefs::save()
{
    // Another instance may have saved since this one read the file: its settings stay, and
    // only what this one changed goes over them. Without a file to read, this instance's own
    // view is written. A file that can't be read is kept aside first (before the QSaveFile
    // opens, which would write through a link that the move takes away); one that could not
    // be kept is not replaced.
    bool keep = false;
    const std::optional<Json> found = readObject(m_path, &keep);
    QString error = keep ? keepAside(m_path, badPath()) : QString();
    if (error.isEmpty()) {
        Json merged = found ? defaults() : m_data->values;
        if (found) {
            for (const auto &[key, value] : found->items())
                merged[key] = value;
        }
        for (const auto &[key, value] : m_data->changes.items())
            merged[key] = value;
        error = writeValues(m_path, merged);
        if (error.isEmpty()) {
            m_data->values = std::move(merged);
            m_data->changes = Json::object();
        }
    }
    // The one line that goes to standard output, as it always has.
    if (!error.isEmpty())
        std::cout << "[Prefs] Could not save: " << error.toStdString() << std::endl;
}
