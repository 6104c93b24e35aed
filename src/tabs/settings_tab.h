#pragma once

#include "tab.h"

#include <QAbstractSpinBox>
#include <QTimer>

#include <optional>

class FilePicker;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The default-CRF field. Its arrows step within 0 to 51, but typed text stays exactly as typed
// (a plain integer spin box would quietly clamp or revert it), so Save can refuse a bad value
// and say why instead of storing something the user did not enter.
class CrfSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
public:
    static constexpr int MIN = 0;
    static constexpr int MAX = 51;

    explicit CrfSpinBox(QWidget *parent);

    void set_text(const QString &text);
    // The whole number from MIN to MAX that the text holds, blanks around it allowed.
    static std::optional<int> parse(const QString &text);
    std::optional<int> crf() const { return parse(text()); }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

// Where the user edits the preferences: the tool paths, the default output folder and the
// Compress tab's default quality and speed preset.
class SettingsTab : public Tab
{
    Q_OBJECT
public:
    // How long "✅  Saved" stays after the latest save.
    static constexpr int CONFIRM_MS = 3000;

    SettingsTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb);

    void _check_ffmpeg();
    void _save();

    QLineEdit *ffmpeg_entry() const { return _ffmpeg_entry; }
    QLineEdit *ffprobe_entry() const { return _ffprobe_entry; }
    FilePicker *output_picker() const { return _output_picker; }
    CrfSpinBox *crf_box() const { return _crf_box; }
    QComboBox *preset_box() const { return _preset_box; }
    QPushButton *check_button() const { return _check_button; }
    QPushButton *save_button() const { return _save_button; }
    QLabel *confirm_label() const { return _confirm_label; }
    QLabel *footer_label() const { return _footer_label; }

private:
    void _build();
    void _add_heading(const QString &text, int top, int bottom);
    void _add_separator(int margin);

    QVBoxLayout *_form = nullptr;
    QLineEdit *_ffmpeg_entry = nullptr;
    QLineEdit *_ffprobe_entry = nullptr;
    FilePicker *_output_picker = nullptr;
    CrfSpinBox *_crf_box = nullptr;
    QComboBox *_preset_box = nullptr;
    QPushButton *_check_button = nullptr;
    QPushButton *_save_button = nullptr;
    QLabel *_confirm_label = nullptr;
    QLabel *_footer_label = nullptr;
    // One timer, restarted by every save: an earlier save's clearing must not cut a later
    // save's confirmation short.
};
