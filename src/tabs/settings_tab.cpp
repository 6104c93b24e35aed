/*
 * Shows the stored settings in a form and, on Save, writes them back and passes them on to the
 * other tabs. The constructor calls build(), which fills the widgets from m_prefs; from then on
 * the widgets hold what the user has typed, and nothing is stored until save() runs. save() parses
 * the CRF first, then works out which defaults differ from the stored ones, writes the preferences
 * and offers the differences to each tab in m_tabs. Tabs that can't take them yet are named in the
 * confirmation beside the button. CrfSpinBox holds free text, so its stepping and parsing each
 * have to cope with input that is no number.
 */
#include "settings_tab.h"

#include "compress_tab.h"
#include "core/media/tool_paths.h"
#include "core/prefs.h"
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

// Returns the field's text without outer spaces, or the fallback when nothing else is left. The
// field itself is not refilled, so a blank path stays blank on screen while the fallback is used.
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

// Puts the text in as it is, with no range check, so a stored value that is no valid CRF still
// shows and is judged by parse() at save.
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
    // The fraction is dropped before the range check, so with a top of 51, "51.9" gives 51 and
    // "52" is refused. The check is made on the double because a long run of digits may not fit an
    // int.
    const double value = std::trunc(trimmed.toDouble());
    if (value < MIN || value > MAX)
        return std::nullopt;
    return int(value);
}

void CrfSpinBox::stepBy(int steps)
{
    bool ok = false;
    // The sum is made in 64 bits, as a typed number near the int limit plus the steps could
    // overflow. Clamping comes last, so a number out of range lands on the nearest limit: 60
    // stepped down once is 59, which becomes 51.
    const int now = text().trimmed().toInt(&ok, 10);
    // Text that is no number at all steps from the usual default.
    const qint64 next = qint64(ok ? now : Prefs::DEFAULT_CRF.fallback) + steps;
    setText(QString::number(std::clamp<qint64>(next, MIN, MAX)));
    selectAll();
}

QAbstractSpinBox::StepEnabled CrfSpinBox::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    bool ok = false;
    const int now = text().trimmed().toInt(&ok, 10);
    // Both arrows stay on for text that toInt() refuses, since stepBy() then has the fallback to
    // start from.
    if (!ok)
        return StepUpEnabled | StepDownEnabled;
    // The two limits are tested separately, so a typed number beyond one of them can still be
    // stepped back: 60 allows only down, -3 only up.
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
    // A child label lets its parent's background show through unless it fills its own.
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addRow(label, top, bottom);
}

void SettingsTab::addSeparator(int margin)
{
    addRow(separatorRow(this, m_colours.BORDER), margin, margin);
}

// Rows appear in the order they are added here, so moving a block moves it on screen.
void SettingsTab::build()
{
    m_form = makeForm(true);

    addHeading(QStringLiteral("  Paths"), 16, 4);

    auto *ffmpegRow = new LabelledRow(this, QStringLiteral("ffmpeg path:"));
    m_ffmpegEntry = ffmpegRow->add(new QLineEdit(m_prefs.ffmpegPath(), ffmpegRow));
    m_ffmpegEntry->setMinimumWidth(charWidth(m_ffmpegEntry, 42) + 8);
    ffmpegRow->gap(6);
    m_checkButton = ffmpegRow->place(new QPushButton(QStringLiteral("Check"), ffmpegRow));
    ffmpegRow->gap(6);
    m_checkButton->setAccessibleDescription(QStringLiteral("Looks for ffmpeg at the path given"));
    connect(m_checkButton, &QPushButton::clicked, this, &SettingsTab::checkFfmpeg);
    addRow(ffmpegRow, 6, 6);

    auto *ffprobeRow = new LabelledRow(this, QStringLiteral("ffprobe path:"));
    m_ffprobeEntry = ffprobeRow->add(new QLineEdit(m_prefs.ffprobePath(), ffprobeRow));
    m_ffprobeEntry->setMinimumWidth(charWidth(m_ffprobeEntry, 42) + 8);
    addRow(ffprobeRow, 6, 6);

    m_outputPicker = new FilePicker(this, QStringLiteral("Default output:"), ChooserMode::Folder);
    m_outputPicker->set(m_prefs.outputFolder());
    addRow(m_outputPicker, 6, 6);

    addSeparator(10);
    addHeading(QStringLiteral("  Compression defaults"), 0, 4);

    auto *crfRow = new LabelledRow(this, QStringLiteral("Default CRF:"));
    m_crfBox = crfRow->add(new CrfSpinBox(crfRow));
    m_crfBox->setText(m_prefs.defaultCrfText());
    m_crfBox->setMinimumWidth(charWidth(m_crfBox, 6) + 24);
    crfRow->place(new QLabel(QStringLiteral("  0=lossless  18=great  23=good  28=smaller"), crfRow));
    addRow(crfRow, 6, 6);

    auto *presetRow = new LabelledRow(this, QStringLiteral("Default preset:"));
    m_presetBox = presetRow->add(new QComboBox(presetRow));
    // Each item carries its row in the list as data, and save() uses that number to look the
    // preset up again.
    for (int row = 0; row < CompressTab::PRESETS.size(); ++row)
        m_presetBox->addItem(CompressTab::PRESETS.at(row), row);
    m_presetBox->setMinimumWidth(charWidth(m_presetBox, 14) + 24);
    // A stored preset that is not on the list shows as the Compress tab would start.
    m_presetBox->setCurrentIndex(CompressTab::presetIndex(m_prefs.defaultPreset()));
    addRow(presetRow, 6, 6);

    auto *audioRow = new LabelledRow(this, QStringLiteral("Default audio:"));
    m_audioBox = audioRow->add(new QComboBox(audioRow));
    // The user sees the first half of each pair; save() stores the second half, found through the
    // row kept as item data.
    for (int row = 0; row < CompressTab::AUDIO_OPTS.size(); ++row)
        m_audioBox->addItem(CompressTab::AUDIO_OPTS.at(row).first, row);
    m_audioBox->setMinimumWidth(charWidth(m_audioBox, 28) + 24);
    m_audioBox->setCurrentIndex(CompressTab::audioIndex(m_prefs.defaultAudio()));
    addRow(audioRow, 6, 6);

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
    // The stretch takes the spare height, which keeps the rows together at the top.
    m_form->addStretch(1);
}

void SettingsTab::checkFfmpeg()
{
    // Looks for the path as typed, saved or not, and stores nothing. A blank field is checked as
    // the fallback, the same value that save() would store for it.
    const QString path = trimmedOr(m_ffmpegEntry, QString::fromUtf8(Prefs::FFMPEG_PATH.fallback));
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
    // A decimal such as 22.9 is accepted and stored as 22, while the box goes on showing the typed
    // text.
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

    // Only what this save changes goes into the tabs: a choice made on a tab since, where the
    // default stayed, is the user's and stays.
    SavedDefaults changed;
    const QString folder = m_outputPicker->get();
    // With no item selected, currentData() is invalid and toInt() gives 0, which picks the first
    // entry.
    const QString preset = CompressTab::PRESETS.at(m_presetBox->currentData().toInt());
    const QString audio = CompressTab::AUDIO_OPTS.at(m_audioBox->currentData().toInt()).second;
    // These comparisons must stay ahead of the setters below, because once the preferences are
    // written there is no difference left to find. A stored preset that is not on the list counts
    // as changed even if the user never touched the box, as the box shows a listed one instead.
    if (folder != m_prefs.outputFolder())
        changed.outputFolder = folder;
    if (*crf != m_prefs.defaultCrf())
        changed.crf = *crf;
    if (preset != m_prefs.defaultPreset())
        changed.preset = preset;
    if (audio != m_prefs.defaultAudio())
        changed.audio = audio;

    m_prefs.setFfmpegPath(trimmedOr(m_ffmpegEntry, QString::fromUtf8(Prefs::FFMPEG_PATH.fallback)));
    m_prefs.setFfprobePath(
        trimmedOr(m_ffprobeEntry, QString::fromUtf8(Prefs::FFPROBE_PATH.fallback)));
    m_prefs.setOutputFolder(folder);
    m_prefs.setDefaultCrf(*crf);
    m_prefs.setDefaultPreset(preset);
    m_prefs.setDefaultAudio(audio);

    QStringList waiting;
    // Each tab is asked even when no default changed. A false answer means the tab takes the
    // values later, and its name goes into the note.
    for (const auto &[name, tab] : std::as_const(m_tabs)) {
        if (!tab->takeDefaults(changed))
            waiting << name;
    }
    m_confirmLabel->setText(QStringLiteral("✅  Saved") + waitingNote(waiting));
    m_statusCb(QStringLiteral("Settings saved."));
    // Each save clears the label in its own time, so the first of two quick saves clears it. A
    // note on tabs still running is longer, and stays long enough to be read.
    QTimer::singleShot(waiting.isEmpty() ? CONFIRM_MS : NOTE_MS, Qt::PreciseTimer, this, [this] {
        // With this tab as the timer's context, the call is dropped if the tab is destroyed before
        // the time is up.
        m_confirmLabel->clear();
    });
}

// Gives the tail of the confirmation, which is why it opens with a full stop: it is joined
// straight onto "Saved". No tabs give an empty string.
QString SettingsTab::waitingNote(const QStringList &tabs)
{
    if (tabs.isEmpty())
        return {};
    if (tabs.size() == 1)
        return QStringLiteral(". %1 takes the new defaults when its job ends.").arg(tabs.first());
    // All names but the last are joined by commas, then the last follows "and": A, B, C gives "A,
    // B and C", and two names give "A and B". Stepping back from cend() needs a list that is not
    // empty, which the returns above ensure.
    const QString names = QStringList(tabs.cbegin(), tabs.cend() - 1).join(QStringLiteral(", "))
                          + QStringLiteral(" and ") + tabs.last();
    return QStringLiteral(". %1 take the new defaults when their jobs end.").arg(names);
}
