#include "settings_tab.h"

#include "compress_tab.h"
#include "core/prefs.h"
#include "core/widgets.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Finds a program the way the system starts one: a name with a folder part only at that place
// (relative to the working folder), a bare name in the folders of the search path; on Windows
// the usual program extensions are tried. Only an executable file counts. Empty when not found.
QString find_program(const QString &name)
{
    if (!QDir::fromNativeSeparators(name).contains(u'/'))
        return QStandardPaths::findExecutable(name);
    // findExecutable would look for a relative "bin/ffmpeg" under every folder of the search
    // path, which is not where the system looks; so give it the one folder.
    const QFileInfo info(name);
    if (info.fileName().isEmpty())
        return {};
    return QStandardPaths::findExecutable(info.fileName(), {info.absolutePath()});
}

// The stored CRF as the field shows it; a value of the wrong kind shows the default.
QString crf_text(const Json &value)
{
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number())
        return QString::number(value.get<double>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QStringLiteral("23");
}

QString trimmed_or(const QLineEdit *entry, const QString &fallback)
{
    const QString text = entry->text().trimmed();
    return text.isEmpty() ? fallback : text;
}

} // namespace

// ---- CrfSpinBox ----------------------------------------------------------------------------

CrfSpinBox::CrfSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
{}

void CrfSpinBox::set_text(const QString &text)
{
    lineEdit()->setText(text);
}

std::optional<int> CrfSpinBox::parse(const QString &text)
{
    // A whole number as typed; a decimal one counts by its whole part (22.9 is 22).
    static const QRegularExpression NUMBER(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!NUMBER.match(trimmed).hasMatch())
        return std::nullopt;
    const double value = std::trunc(trimmed.toDouble());
    if (value < MIN || value > MAX)
        return std::nullopt;
    return int(value);
}

void CrfSpinBox::stepBy(int steps)
{
    bool ok = false;
    const int now = text().trimmed().toInt(&ok, 10);
    // Text that is no number at all steps from the usual default.
    const qint64 next = qint64(ok ? now : 23) + steps;
    set_text(QString::number(std::clamp<qint64>(next, MIN, MAX)));
    selectAll();
}

QAbstractSpinBox::StepEnabled CrfSpinBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    bool ok = false;
    const int now = text().trimmed().toInt(&ok, 10);
    if (!ok)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (now < MAX)
        enabled |= StepUpEnabled;
    if (now > MIN)
        enabled |= StepDownEnabled;
    return enabled;
}

// ---- SettingsTab ---------------------------------------------------------------------------

SettingsTab::SettingsTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb status_cb)
    : Tab(parent, prefs, colours, std::move(status_cb))
{
    _build();
}

void SettingsTab::_add_heading(const QString &text, int top, int bottom)
{
    auto *label = new QLabel(text, this);
    label->setFont(ui_font(11, true));
    set_colours(label, _colours.BG, _colours.ACCENT);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _add_row(label, top, bottom);
}

void SettingsTab::_add_separator(int margin)
{
    _add_row(separator_row(this, _colours.BORDER), margin, margin);
}

void SettingsTab::_build()
{
    _form = new QVBoxLayout(this);
    _form->setContentsMargins(0, 0, 0, 0);
    _form->setSpacing(0);

    _add_heading(QStringLiteral("  Paths"), 16, 4);

    auto *ffmpeg_row = new LabelledRow(this, QStringLiteral("ffmpeg path:"));
    _ffmpeg_entry = ffmpeg_row->add(
        new QLineEdit(_prefs.text("ffmpeg_path", QStringLiteral("ffmpeg")), ffmpeg_row));
    _ffmpeg_entry->setMinimumWidth(char_width(_ffmpeg_entry, 42) + 8);
    ffmpeg_row->gap(6);
    _check_button = ffmpeg_row->place(new QPushButton(QStringLiteral("Check"), ffmpeg_row));
    ffmpeg_row->gap(6);
    _check_button->setAccessibleDescription(QStringLiteral("Looks for ffmpeg at the path given"));
    connect(_check_button, &QPushButton::clicked, this, &SettingsTab::_check_ffmpeg);
    _add_row(ffmpeg_row, 6, 6);

    auto *ffprobe_row = new LabelledRow(this, QStringLiteral("ffprobe path:"));
    _ffprobe_entry = ffprobe_row->add(
        new QLineEdit(_prefs.text("ffprobe_path", QStringLiteral("ffprobe")), ffprobe_row));
    _ffprobe_entry->setMinimumWidth(char_width(_ffprobe_entry, 42) + 8);
    _add_row(ffprobe_row, 6, 6);

    _output_picker = new FilePicker(this, QStringLiteral("Default output:"), ChooserMode::Folder);
    _output_picker->set(_prefs.text("output_folder"));
    _add_row(_output_picker, 6, 6);

    _add_separator(10);
    _add_heading(QStringLiteral("  Compression defaults"), 0, 4);

    auto *crf_row = new LabelledRow(this, QStringLiteral("Default CRF:"));
    _crf_box = crf_row->add(new CrfSpinBox(crf_row));
    _crf_box->set_text(crf_text(_prefs.get("default_crf", 23)));
    _crf_box->setMinimumWidth(char_width(_crf_box, 6) + 24);
    crf_row->place(
        new QLabel(QStringLiteral("  0=lossless  18=great  23=good  28=smaller"), crf_row));
    _add_row(crf_row, 6, 6);

    auto *preset_row = new LabelledRow(this, QStringLiteral("Default preset:"));
    _preset_box = preset_row->add(new QComboBox(preset_row));
    _preset_box->addItems(CompressTab::PRESETS);
    _preset_box->setMinimumWidth(char_width(_preset_box, 14) + 24);
    // A stored preset that is not on the list shows as the Compress tab would start: "medium".
    const QString preset = _prefs.text("default_preset", QStringLiteral("medium"));
    _preset_box->setCurrentText(CompressTab::PRESETS.contains(preset) ? preset
                                                                      : QStringLiteral("medium"));
    _add_row(preset_row, 6, 6);

    _add_separator(10);

    auto *button_row = new QWidget(this);
    auto *buttons = new QHBoxLayout(button_row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    _save_button = new QPushButton(QStringLiteral("💾  Save Settings"), button_row);
    _confirm_label = new QLabel(button_row);
    buttons->addWidget(_save_button);
    buttons->addSpacing(12);
    buttons->addWidget(_confirm_label);
    buttons->addStretch(1);
    connect(_save_button, &QPushButton::clicked, this, &SettingsTab::_save);
    _add_row(button_row, 4, 4);

    _add_separator(10);

    _footer_label = new QLabel(QStringLiteral("  Kettlereel  ") + VERSION + QStringLiteral("  •  ")
                                   + TAGLINE,
                               this);
    _footer_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _add_row(_footer_label, 0, 0);
    _form->addStretch(1);
}

void SettingsTab::_check_ffmpeg()
{
    const QString path = trimmed_or(_ffmpeg_entry, QStringLiteral("ffmpeg"));
    const QString found = find_program(path);
    if (!found.isEmpty()) {
        message_box(this,
                    BoxKind::Information,
                    QStringLiteral("ffmpeg found"),
                    QStringLiteral("✅  Found at:\n") + found);
    } else {
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Not found"),
                    QStringLiteral("❌  '%1' not found on PATH.\nEnter the full path to ffmpeg.")
                        .arg(path));
    }
}

void SettingsTab::_save()
{
    // Every value is checked before the first is written, so a bad one leaves the file whole.
    const QString crf_typed = _crf_box->text().trimmed();
    const std::optional<int> crf = CrfSpinBox::parse(crf_typed);
    if (!crf) {
        const QString why = crf_typed.isEmpty() ? QStringLiteral("the field is empty")
                                                : QStringLiteral("not '%1'").arg(crf_typed);
        message_box(this,
                    BoxKind::Warning,
                    QStringLiteral("Invalid CRF"),
                    QStringLiteral("❌  Default CRF must be a number from 0 to 51, %1.\n"
                                   "Nothing was saved.")
                        .arg(why));
        return;
    }

    _prefs.set("ffmpeg_path", trimmed_or(_ffmpeg_entry, QStringLiteral("ffmpeg")).toStdString());
    _prefs.set("ffprobe_path", trimmed_or(_ffprobe_entry, QStringLiteral("ffprobe")).toStdString());
    _prefs.set("output_folder", _output_picker->get().toStdString());
    _prefs.set("default_crf", *crf);
    _prefs.set("default_preset", _preset_box->currentText().toStdString());

    _confirm_label->setText(QStringLiteral("✅  Saved"));
    _status_cb(QStringLiteral("Settings saved."));
    // Each save clears the label in its own time, so the first of two quick saves clears it.
    QTimer::singleShot(CONFIRM_MS, Qt::PreciseTimer, this, [this] { _confirm_label->clear(); });
}
