#pragma once

#include "core/prefs.h"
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
    static constexpr int MIN = Prefs::MIN_CRF;
    static constexpr int MAX = Prefs::MAX_CRF;

    explicit CrfSpinBox(QWidget *parent);

    void setText(const QString &text);
    // The whole number from MIN to MAX that the text holds, blanks around it allowed.
    static std::optional<int> parse(const QString &text);
    std::optional<int> crf() const { return parse(text()); }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

// Where the user edits the preferences: the tool paths, the default output folder and the
// Compress tab's default quality, speed preset and audio. A save puts the new defaults into the
// open tabs at once; a tab with a job under way takes them when the job ends, and the
// confirmation says so.
class SettingsTab : public Tab
{
    Q_OBJECT
public:
    // How long "✅  Saved" stays after the latest save.
    static constexpr int CONFIRM_MS = 3000;
    // How long the note on tabs that take the defaults later stays.
    static constexpr int NOTE_MS = 10000;

    SettingsTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb);

    // The tabs that take the saved defaults, by the names the user knows them by.
    void setTabs(const QList<QPair<QString, Tab *>> &tabs) { m_tabs = tabs; }

    void checkFfmpeg();
    void save();

    QLineEdit *ffmpegEntry() const { return m_ffmpegEntry; }
    QLineEdit *ffprobeEntry() const { return m_ffprobeEntry; }
    FilePicker *outputPicker() const { return m_outputPicker; }
    CrfSpinBox *crfBox() const { return m_crfBox; }
    QComboBox *presetBox() const { return m_presetBox; }
    QComboBox *audioBox() const { return m_audioBox; }
    QPushButton *checkButton() const { return m_checkButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QLabel *confirmLabel() const { return m_confirmLabel; }
    QLabel *footerLabel() const { return m_footerLabel; }

private:
    // ". Compress takes the new defaults when its job ends." for the tabs still running.
    static QString waitingNote(const QStringList &tabs);
    void build();
    void addHeading(const QString &text, int top, int bottom);
    void addSeparator(int margin);

    QVBoxLayout *m_form = nullptr;
    QLineEdit *m_ffmpegEntry = nullptr;
    QLineEdit *m_ffprobeEntry = nullptr;
    FilePicker *m_outputPicker = nullptr;
    CrfSpinBox *m_crfBox = nullptr;
    QComboBox *m_presetBox = nullptr;
    QComboBox *m_audioBox = nullptr;
    QList<QPair<QString, Tab *>> m_tabs;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_confirmLabel = nullptr;
    QLabel *m_footerLabel = nullptr;
};
