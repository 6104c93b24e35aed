#pragma once

#include <QByteArray>
#include <QString>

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

    Prefs();
    explicit Prefs(const QString &path);
    Prefs(Prefs &&) noexcept;
    Prefs &operator=(Prefs &&) noexcept;
    ~Prefs();

    QString ffmpegPath() const { return text(FFMPEG_PATH); }
    QString ffprobePath() const { return text(FFPROBE_PATH); }
    QString outputFolder() const { return text(OUTPUT_FOLDER); }
    // The stored quality as a whole number (a fraction cut off).
    int defaultCrf() const;
    // The stored quality as the file writes it; text that a hand edit left there stays text.
    QString defaultCrfText() const;
    QString defaultPreset() const { return text(DEFAULT_PRESET); }
    QString defaultAudio() const { return text(DEFAULT_AUDIO); }

    // Each setter stores the value and writes the whole file at once.
    void setFfmpegPath(const QString &path) { setText(FFMPEG_PATH, path); }
    void setFfprobePath(const QString &path) { setText(FFPROBE_PATH, path); }
    void setOutputFolder(const QString &folder) { setText(OUTPUT_FOLDER, folder); }
    void setDefaultCrf(int crf);
    void setDefaultPreset(const QString &preset) { setText(DEFAULT_PRESET, preset); }

    // A stored text by its key; the fallback when the key is absent or holds no text.
    QString text(const std::string &key, const QString &fallback = {}) const;
    // The file's text as the next save writes it: two-space indent, non-ASCII escaped.
    QByteArray toJson() const;

    void load();
    void save();

    QString path() const { return m_path; }

private:
    struct Data;

    QString text(const Setting<const char *> &setting) const;
    void setText(const Setting<const char *> &setting, const QString &value);

    QString m_path;
    std::unique_ptr<Data> m_data;
};

// The text of a file that holds only the defaults.
QByteArray defaultPrefsJson();
