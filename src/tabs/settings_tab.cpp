#include "settings_tab.h"

#include "compress_tab.h"
#include "core/prefs.h"
#include "core/tool_paths.h"
#include "ui/widgets.h"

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

// The stored CRF as the field shows it; a value of the wrong kind shows the default.
QString crfText(const Json &value)
{
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number())
        return QString::number(value.get<double>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QStringLiteral("23");
}

QString trimmedOr(const QLineEdit *entry, const QString &fallback)
{
    const QString text = entry->text().trimmed();
    return text.isEmpty() ? fallback : text;
}

} // namespace

// ---- CrfSpinBox ----------------------------------------------------------------------------

CrfSpinBox::CrfSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
{}

void CrfSpinBox::setText(const QString &text)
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
    setText(QString::number(std::clamp<qint64>(next, MIN, MAX)));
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

SettingsTab::SettingsTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : Tab(parent, prefs, colours, std::move(statusCb))
{
    build();
}

void SettingsTab::addHeading(const QString &text, int top, int bottom)
{
    auto *label = new QLabel(text, this);
    label->setFont(uiFont(11, true));
    setColours(label, m_colours.BG, m_colours.ACCENT);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addRow(label, top, bottom);
}

void SettingsTab::addSeparator(int margin)
{
    addRow(separatorRow(this, m_colours.BORDER), margin, margin);
}

void SettingsTab::build()
{
    m_form = new QVBoxLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(0);

    addHeading(QStringLiteral("  Paths"), 16, 4);

    auto *ffmpegRow = new LabelledRow(this, QStringLiteral("ffmpeg path:"));
    m_ffmpegEntry = ffmpegRow->add(
        new QLineEdit(m_prefs.text("ffmpeg_path", QStringLiteral("ffmpeg")), ffmpegRow));
    m_ffmpegEntry->setMinimumWidth(charWidth(m_ffmpegEntry, 42) + 8);
    ffmpegRow->gap(6);
    m_checkButton = ffmpegRow->place(new QPushButton(QStringLiteral("Check"), ffmpegRow));
    ffmpegRow->gap(6);
    m_checkButton->setAccessibleDescription(QStringLiteral("Looks for ffmpeg at the path given"));
    connect(m_checkButton, &QPushButton::clicked, this, &SettingsTab::checkFfmpeg);
    addRow(ffmpegRow, 6, 6);

    auto *ffprobeRow = new LabelledRow(this, QStringLiteral("ffprobe path:"));
    m_ffprobeEntry = ffprobeRow->add(
        new QLineEdit(m_prefs.text("ffprobe_path", QStringLiteral("ffprobe")), ffprobeRow));
    m_ffprobeEntry->setMinimumWidth(charWidth(m_ffprobeEntry, 42) + 8);
    addRow(ffprobeRow, 6, 6);

    m_outputPicker = new FilePicker(this, QStringLiteral("Default output:"), ChooserMode::Folder);
    m_outputPicker->set(m_prefs.text("output_folder"));
    addRow(m_outputPicker, 6, 6);

    addSeparator(10);
    addHeading(QStringLiteral("  Compression defaults"), 0, 4);

    auto *crfRow = new LabelledRow(this, QStringLiteral("Default CRF:"));
    m_crfBox = crfRow->add(new CrfSpinBox(crfRow));
    m_crfBox->setText(crfText(m_prefs.get("default_crf", 23)));
    m_crfBox->setMinimumWidth(charWidth(m_crfBox, 6) + 24);
    crfRow->place(new QLabel(QStringLiteral("  0=lossless  18=great  23=good  28=smaller"), crfRow));
    addRow(crfRow, 6, 6);

    auto *presetRow = new LabelledRow(this, QStringLiteral("Default preset:"));
    m_presetBox = presetRow->add(new QComboBox(presetRow));
    m_presetBox->addItems(CompressTab::PRESETS);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 14) + 24);
    // A stored preset that is not on the list shows as the Compress tab would start: "medium".
    const QString preset = m_prefs.text("default_preset", QStringLiteral("medium"));
    m_presetBox->setCurrentText(CompressTab::PRESETS.contains(preset) ? preset
                                                                      : QStringLiteral("medium"));
    addRow(presetRow, 6, 6);

    addSeparator(10);

    auto *buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    m_saveButton = new QPushButton(QStringLiteral("💾  Save Settings"), buttonRow);
    m_confirmLabel = new QLabel(buttonRow);
    buttons->addWidget(m_saveButton);
    buttons->addSpacing(12);
    buttons->addWidget(m_confirmLabel);
    buttons->addStretch(1);
    connect(m_saveButton, &QPushButton::clicked, this, &SettingsTab::save);
    addRow(buttonRow, 4, 4);

    addSeparator(10);

    m_footerLabel = new QLabel(QStringLiteral("  Kettlereel  ") + VERSION + QStringLiteral("  •  ")
                                   + TAGLINE,
                               this);
    m_footerLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addRow(m_footerLabel, 0, 0);
    m_form->addStretch(1);
}

void SettingsTab::checkFfmpeg()
{
    const QString path = trimmedOr(m_ffmpegEntry, QStringLiteral("ffmpeg"));
    const QString found = findTool(path);
    if (!found.isEmpty()) {
        messageBox(this,
                   BoxKind::Information,
                   QStringLiteral("ffmpeg found"),
                   QStringLiteral("✅  Found at:\n") + found);
    } else {
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Not found"),
                   QStringLiteral("❌  '%1' not found on PATH.\nEnter the full path to ffmpeg.")
                       .arg(path));
    }
}

void SettingsTab::save()
{
    // Every value is checked before the first is written, so a bad one leaves the file whole.
    const QString crfTyped = m_crfBox->text().trimmed();
    const std::optional<int> crf = CrfSpinBox::parse(crfTyped);
    if (!crf) {
        const QString why = crfTyped.isEmpty() ? QStringLiteral("the field is empty")
                                               : QStringLiteral("not '%1'").arg(crfTyped);
        messageBox(this,
                   BoxKind::Warning,
                   QStringLiteral("Invalid CRF"),
                   QStringLiteral("❌  Default CRF must be a number from 0 to 51, %1.\n"
                                  "Nothing was saved.")
                       .arg(why));
        return;
    }

    m_prefs.set("ffmpeg_path", trimmedOr(m_ffmpegEntry, QStringLiteral("ffmpeg")).toStdString());
    m_prefs.set("ffprobe_path", trimmedOr(m_ffprobeEntry, QStringLiteral("ffprobe")).toStdString());
    m_prefs.set("output_folder", m_outputPicker->get().toStdString());
    m_prefs.set("default_crf", *crf);
    m_prefs.set("default_preset", m_presetBox->currentText().toStdString());

    m_confirmLabel->setText(QStringLiteral("✅  Saved"));
    m_statusCb(QStringLiteral("Settings saved."));
    // Each save clears the label in its own time, so the first of two quick saves clears it.
    QTimer::singleShot(CONFIRM_MS, Qt::PreciseTimer, this, [this] { m_confirmLabel->clear(); });
}
