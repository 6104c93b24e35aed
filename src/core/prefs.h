#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

// The preferences file in the user's home directory.
QString prefsFile();

// One setting: its key in the file and its value while the file holds none of its kind.
template<typename T>
struct Setting
{
    const char *key;
    T fallback;
};

// The user's few settings, kept in a small JSON file. One instance, shared by every tab.
class Prefs
{
public:
    // Every setting, in the order each saved file lists them.
    static constexpr Setting<const char *> FFMPEG_PATH{"ffmpeg_path", "ffmpeg"};
    static constexpr Setting<const char *> FFPROBE_PATH{"ffprobe_path", "ffprobe"};
    static constexpr Setting<const char *> OUTPUT_FOLDER{"output_folder", ""};
    static constexpr Setting<int> DEFAULT_CRF{"default_crf", 23};
    static constexpr Setting<const char *> DEFAULT_PRESET{"default_preset", "medium"};
    static constexpr Setting<const char *> DEFAULT_AUDIO{"default_audio", "pcm_s16le"};
    static constexpr Setting<const char *> THEME{"theme", "dark"};
    // Written only once the user picks a DaVinci preset, so files without it stay as they were;
    // until then the tab starts at the preset for the free Resolve on Linux.
    static constexpr Setting<const char *> DAVINCI_PRESET{"davinci_preset", "linux_free"};

    // The qualities that x264 takes; a stored one outside them counts as none.
    static constexpr int MIN_CRF = 0;
    static constexpr int MAX_CRF = 51;
    // The values that default_preset and default_audio may hold: the Compress tab's lists.
    static const QStringList &presets();
    static const QStringList &audioCodecs();

    // A file larger than MAX_FILE_BYTES, or with objects and arrays nested more than MAX_DEPTH
    // deep (the file's own object counts), is not read at all, and a save that would be larger
    // is not written. Ours is a few hundred bytes one level deep; without a bound, a huge file
    // holds up every start and a deep one runs the stack out.
    static constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;
    static constexpr int MAX_DEPTH = 64;

    Prefs();
    explicit Prefs(const QString &path);
    Prefs(Prefs &&) noexcept;
    Prefs &operator=(Prefs &&) noexcept;
    ~Prefs();

    // Each getter gives the setting's fallback when the file holds no valid value for it.
    QString ffmpegPath() const { return toolPath(FFMPEG_PATH); }
    QString ffprobePath() const { return toolPath(FFPROBE_PATH); }
    QString outputFolder() const { return text(OUTPUT_FOLDER); }
    // The stored quality as a whole number (a fraction cut off), from MIN_CRF to MAX_CRF.
    int defaultCrf() const;
    // The stored quality as the file writes it; text that a hand edit left there stays text.
    QString defaultCrfText() const;
    QString defaultPreset() const { return choice(DEFAULT_PRESET, presets()); }
    QString defaultAudio() const { return choice(DEFAULT_AUDIO, audioCodecs()); }
    // The DaVinci preset's key as stored; the tab checks it against its own.
    QString davinciPreset() const { return text(DAVINCI_PRESET); }

    // Each setter stores the value and saves at once.
    void setFfmpegPath(const QString &path) { setText(FFMPEG_PATH, path); }
    void setFfprobePath(const QString &path) { setText(FFPROBE_PATH, path); }
    void setOutputFolder(const QString &folder) { setText(OUTPUT_FOLDER, folder); }
    void setDefaultCrf(int crf);
    void setDefaultPreset(const QString &preset) { setText(DEFAULT_PRESET, preset); }
    void setDefaultAudio(const QString &codec) { setText(DEFAULT_AUDIO, codec); }
    void setDavinciPreset(const QString &key) { setText(DAVINCI_PRESET, key); }

    // A stored text by its key; the fallback when the key is absent or holds no text.
    QString text(const std::string &key, const QString &fallback = {}) const;
    // The file's text as the next save writes it: two-space indent, non-ASCII escaped.
    QByteArray toJson() const;

    // A file that is there but can't be read leaves the defaults, silently.
    void load();
    // Writes what this instance changed since its last save over what the file holds now, so
    // that another instance's saves meanwhile stay; the file is then read as written. A file
    // there that can't be read is first moved to badPath(), and this instance's settings take
    // its place.
    void save();

    QString path() const { return m_path; }
    QString badPath() const { return m_path + QStringLiteral(".bad"); }

private:
    struct Data;

    QString text(const Setting<const char *> &setting) const;
    QString toolPath(const Setting<const char *> &setting) const;
    QString choice(const Setting<const char *> &setting, const QStringList &choices) const;
    void setText(const Setting<const char *> &setting, const QString &value);

    QString m_path;
    std::unique_ptr<Data> m_data;
};

// The text of a file that holds only the defaults.
QByteArray defaultPrefsJson();
