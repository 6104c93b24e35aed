/*
 * Collects the photo options from the form and turns each source into a conversion job for the
 * batch that BatchTab drives. photoOptions() is the single reader of those options: precheck()
 * uses it to refuse a bad form, recipe() to put the settings into text and makeJob() to fill each
 * job. As makeJob() reads the form anew, a change made during a batch reaches the photos whose
 * jobs are created after it.
 */
#include "photos_tab.h"

#include "core/files/names.h"
#include "core/files/output_folder.h"
#include "core/jobs/batch_runner.h"
#include "core/photo/libraries.h"
#include "core/photo/photo_convert.h"
#include "core/photo/photo_job.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

BatchTexts photosTexts()
{
    BatchTexts texts;
    texts.noFiles = QStringLiteral("Please browse and select files first.");
    texts.noFolder = QStringLiteral("Please select a source folder.");
    texts.started = QStringLiteral("\n▶  %1\n   → %2\n");
    texts.status = QStringLiteral("Converting: %1");
    texts.done = QStringLiteral("  ✅  Done: %1\n");
    texts.failed = QStringLiteral("  ❌  Failed: %1\n");
    texts.stopped = QStringLiteral("  ⏹  Stopped: %1\n");
    texts.complete = QStringLiteral("✅  All photos converted.");
    texts.cancelLine = true;
    return texts;
}

// A whole number of 1 or more, blanks around it allowed.
bool positiveWholeNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    // " 50 " gives 50. An empty text, "50.5" and a number too large for an int fail in toInt(),
    // while "0" and "-3" parse and fail the lower bound. *value is written in every case, so it
    // counts only when the result is true.
    return ok && *value >= 1;
}

} // namespace

PhotosTab::PhotosTab(QWidget *parent, Prefs &prefs, const Colours &colours, StatusCb statusCb)
    : BatchTab(parent, prefs, colours, std::move(statusCb), OutputRule::B, photosTexts())
{
    addModeRow({{SourceMode::Single, QStringLiteral("Single file")},
                {SourceMode::Multi, QStringLiteral("Select files (2–3)")},
                {SourceMode::Batch, QStringLiteral("Batch (whole folder)")}},
               12,
               4);
    addSourceRows(mediaFileTypes(MediaKind::Photo), {}, 4);
    addOutputRow(4, true);
    addSeparator(8);

    m_rows = PhotoRows::make(this, true, 560);
    addRow(m_rows.formatRow, 4, 4);
    m_form->addWidget(m_rows.note);
    addRow(m_rows.qualityRow, 4, 4);
    connect(m_rows.formatBox, &QComboBox::currentIndexChanged, this, &PhotosTab::onFmtChange);
    connect(m_rows.qualitySlider, &QSlider::valueChanged, this, &PhotosTab::updateQualLabel);
    addSeparator(8);

    auto *resizeRow = new LabelledRow(this, QStringLiteral("Resize:"));
    // The fourth choice has a line of its own, below the first, so that the window's narrowest
    // width still shows every label whole; the group keeps the four one choice.
    auto *longSideRow = new LabelledRow(this);
    // Radio buttons exclude one another only within the same parent, and these sit in two rows.
    // Without the group, one button in each row could be checked at once.
    auto *choices = new QButtonGroup(this);
    const auto radio = [this, choices](LabelledRow *row, ResizeMode mode, const QString &text) {
        auto *button = row->place(new QRadioButton(text, row));
        choices->addButton(button);
        button->setChecked(mode == ResizeMode::None);
        m_resizeButtons.insert(mode, button);
        // Connected after setChecked(), so checking "None" during construction does not call
        // onResizeMode() while the three entry pointers are still null.
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            // A switch toggles two buttons, the one going off and the one going on; reacting to
            // the second alone updates the entries once.
            if (on)
                onResizeMode();
        });
        return button;
    };
    // Each entry is read out by the words of the choice before it.
    const auto entry = [](LabelledRow *row, QRadioButton *choice, const QString &text, int chars) {
        row->gap(6);
        auto *field = row->place(new QLineEdit(text, row));
        field->setFixedWidth(charWidth(field, chars) + 8);
        // "None" is the first choice and uses no entry; onResizeMode() enables the one that
        // belongs to a later choice.
        field->setEnabled(false);
        field->setAccessibleName(labelWords(choice->text()));
        row->gap(6);
        return field;
    };
    radio(resizeRow, ResizeMode::None, QStringLiteral("None"));
    resizeRow->gap(8);
    // The inner radio() call is an argument, so it runs before the body of entry() and the button
    // lands to the left of its field.
    m_widthEntry = entry(resizeRow,
                         radio(resizeRow, ResizeMode::Width, QStringLiteral("Max width (px):")),
                         QStringLiteral("1920"),
                         7);
    resizeRow->gap(10);
    m_pctEntry = entry(resizeRow,
                       radio(resizeRow, ResizeMode::Pct, QStringLiteral("Percentage (%):")),
                       QStringLiteral("50"),
                       6);
    addRow(resizeRow, 4, 4);
    m_longSideEntry = entry(longSideRow,
                            radio(longSideRow,
                                  ResizeMode::LongSide,
                                  QStringLiteral("Long side (px):")),
                            QStringLiteral("1920"),
                            7);
    addRow(longSideRow, 0, 4);

    // "&&": a single "&" would underline the next letter as a keyboard shortcut.
    m_stripCheck
        = checkRow(QStringLiteral(
                       "Strip EXIF / metadata  (removes GPS && camera info — good for privacy)"),
                   4);
    m_locationCheck = checkRow(QStringLiteral("Remove location only (keeps date and camera)"), 0);
    // One takes all that the other takes: ticking one unticks the other.
    connect(m_stripCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Acting on ticking alone ends the chain: the untick caused here makes the other handler
        // do nothing. Both boxes may be off together, but not both on.
        if (on)
            m_locationCheck->setChecked(false);
    });
    connect(m_locationCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_stripCheck->setChecked(false);
    });

    addRenameRows(QStringLiteral("  e.g. → 5thMay26-Kids-at-Park001.jpg"));
    addSeparator(8);
    addButtonRow(QStringLiteral("▶  Convert Photos"), 200, 4);
    addLog(8);
    // Has to follow addLog(), because the warnings are written to the log.
    checkDeps();
}

QCheckBox *PhotosTab::checkRow(const QString &text, int top)
{
    // In the form's column, under the entries, not out at the window's edge.
    auto *row = new LabelledRow(this);
    auto *check = row->place(new QCheckBox(text, row));
    addRow(row, top, 4);
    return check;
}

void PhotosTab::onFmtChange()
{
    m_rows.showFormat();
}

void PhotosTab::updateQualLabel()
{
    m_rows.showQuality();
}

ResizeMode PhotosTab::resizeMode() const
{
    // The button group keeps one button checked, so the loop normally returns; the last line
    // covers a map that holds no checked button.
    for (auto it = m_resizeButtons.begin(); it != m_resizeButtons.end(); ++it) {
        if (it.value()->isChecked())
            return it.key();
    }
    return ResizeMode::None;
}

void PhotosTab::onResizeMode()
{
    m_widthEntry->setEnabled(resizeMode() == ResizeMode::Width);
    m_pctEntry->setEnabled(resizeMode() == ResizeMode::Pct);
    m_longSideEntry->setEnabled(resizeMode() == ResizeMode::LongSide);
}

// This only informs. A missing RAW decoder does not stop a batch from starting, as precheck() asks
// for the image library alone.
void PhotosTab::checkDeps()
{
    const PhotoLibraries libraries = photoLibraries();
    if (libraries.raw && libraries.image)
        return;
    log()->append(QStringLiteral("⚠️  Missing libraries — install then restart:\n\n"));
    if (!libraries.raw)
        log()->append(QStringLiteral("      %1\n").arg(rawDecoderMissingLine()));
    if (!libraries.image)
        log()->append(QStringLiteral("      %1\n").arg(imageLibraryMissingLine()));
    log()->append(QStringLiteral("\n"));
}

// The fields above the resize checks are filled even when the result is false, so a caller must
// drop opts in that case. The checks set a lower bound only: a percentage of 150 passes.
bool PhotosTab::photoOptions(PhotoOptions *opts, QString *error) const
{
    opts->outFmt = m_rows.format();
    opts->quality = m_rows.quality();
    opts->resize = resizeMode();
    opts->stripExif = m_stripCheck->isChecked();
    opts->removeLocation = m_locationCheck->isChecked();
    // Only the entry that the chosen mode uses is read.
    if (opts->resize == ResizeMode::Width
        && !positiveWholeNumber(m_widthEntry->text(), &opts->maxW)) {
        *error = QStringLiteral("Max width (px): \"%1\" is not a whole number of pixels above 0. "
                                "Please enter a number such as 1920.")
                     .arg(m_widthEntry->text());
        return false;
    }
    if (opts->resize == ResizeMode::LongSide
        && !positiveWholeNumber(m_longSideEntry->text(), &opts->longSide)) {
        *error = QStringLiteral("Long side (px): \"%1\" is not a whole number of pixels above 0. "
                                "Please enter a number such as 1920.")
                     .arg(m_longSideEntry->text());
        return false;
    }
    if (opts->resize == ResizeMode::Pct && !positiveWholeNumber(m_pctEntry->text(), &opts->pct)) {
        *error = QStringLiteral("Percentage (%): \"%1\" is not a whole number above 0. Please "
                                "enter a number such as 50.")
                     .arg(m_pctEntry->text());
        return false;
    }
    return true;
}

bool PhotosTab::precheck()
{
    if (!imageLibraryReady(this))
        return false;
    // These options serve the check alone and are dropped afterwards; makeJob() reads the form
    // again for each photo.
    PhotoOptions opts;
    QString error;
    if (!photoOptions(&opts, &error)) {
        messageBox(this, BoxKind::Warning, QStringLiteral("Not a whole number"), error);
        return false;
    }
    return true;
}

QString PhotosTab::nothingFoundText() const
{
    return QStringLiteral("No supported photo files found in that folder.");
}

BatchTab::OutputNamer PhotosTab::outputNamer() const
{
    // The extension is captured when the namer is made, so a later change of the format box does
    // not alter the names it gives. The suffix is cut by its length: with a suffix of ".nef",
    // "IMG_1.nef" keeps 9 - 4 = 5 characters and becomes "IMG_1_converted" plus the new extension.
    return [extension = outputExtension(m_rows.format())](const QString &src) {
        const QString name = baseName(src);
        return name.left(name.size() - nameSuffix(name).size()) + QStringLiteral("_converted")
               + extension;
    };
}

QString PhotosTab::recipe() const
{
    PhotoOptions opts;
    // The error quotes the entry's text, so two different bad entries give two different recipes.
    QString error;
    // A form its jobs refuse makes nothing; its text is recipe enough.
    return photoOptions(&opts, &error) ? photoRecipe(opts) : QStringLiteral("unusable=") + error;
}

Job *PhotosTab::makeJob(const QString &source, const QString &out)
{
    // precheck() accepted the form before the batch began, but the entries can be edited since, so
    // the result is tested again for every job.
    PhotoOptions opts;
    QString error;
    // Changed to nonsense during the batch: this photo fails and the batch goes on.
    if (!photoOptions(&opts, &error))
        return new FailedJob(photoErrorLine(error));
    return new PhotoJob(source, out, opts, runner()->pool());
}
