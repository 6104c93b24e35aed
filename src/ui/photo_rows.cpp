/*
 * Builds the format and quality rows for a tab and reads the choice back from them. make() creates
 * the widgets under the given parent, fills them and brings the note and the value label up to
 * date once. It connects no signals, so the tab has to call showFormat() and showQuality() when
 * the combo box or the slider changes. The struct holds plain pointers and no state of its own:
 * copies of it refer to the same widgets.
 */
#include "photo_rows.h"

#include "core/photo/formats.h"
#include "core/photo/libraries.h"
#include "widgets.h"

#include <QComboBox>
#include <QSlider>

PhotoRows PhotoRows::make(QWidget *parent, bool stretch, int noteWrap)
{
    PhotoRows rows;
    auto *formatRow = new LabelledRow(parent, QStringLiteral("Convert to:"));
    rows.formatRow = formatRow;
    rows.formatBox = new QComboBox(formatRow);
    // Each row carries its format, so nothing is looked up by the text shown.
    for (const PhotoFormatInfo &info : photoFormats())
        rows.formatBox->addItem(info.name, QVariant::fromValue(info.format));
    rows.formatBox->setMinimumWidth(charWidth(rows.formatBox, 10) + 24);
    if (stretch) {
        formatRow->add(rows.formatBox);
    } else {
        formatRow->gap(4);
        formatRow->place(rows.formatBox);
    }

    rows.note = new QLabel(parent);
    rows.note->setWordWrap(true);
    rows.note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows.note->setContentsMargins(30, 0, 30, 4);
    // The 60 pixels are the left and right margins set above, so the text itself wraps at
    // noteWrap: 400 gives a label at most 460 wide.
    rows.note->setMaximumWidth(noteWrap + 60);

    auto *qualityRow = new LabelledRow(parent, QStringLiteral("Quality:"));
    rows.qualityRow = qualityRow;
    rows.qualitySlider = new QSlider(Qt::Horizontal, qualityRow);
    rows.qualitySlider->setRange(50, 100);
    rows.qualitySlider->setValue(85);
    if (stretch)
        qualityRow->add(rows.qualitySlider);
    else
        qualityRow->place(rows.qualitySlider)->setMinimumWidth(100);
    qualityRow->gap(6);
    rows.qualityLabel = qualityRow->place(new QLabel(qualityRow));
    // A fixed width keeps the slider from changing size when the value goes from two digits to
    // three.
    rows.qualityLabel->setFixedWidth(charWidth(rows.qualityLabel, 4));
    qualityRow->gap(8);
    qualityRow->place(new QLabel(QStringLiteral("(JPEG / WebP only)"), qualityRow));
    qualityRow->gap(8);

    rows.showFormat();
    rows.showQuality();
    return rows;
}

void PhotoRows::showFormat() const
{
    note->setText(photoFormatInfo(format()).note);
    qualitySlider->setEnabled(qualityApplies(format()));
}

void PhotoRows::showQuality() const
{
    qualityLabel->setNum(quality());
}

PhotoFormat PhotoRows::format() const
{
    // Reads the value stored with the row in make(), so the names shown can change freely.
    return formatBox->currentData().value<PhotoFormat>();
}

int PhotoRows::quality() const
{
    return qualitySlider->value();
}

bool imageLibraryReady(QWidget *parent)
{
    if (photoLibraries().image)
        return true;
    messageBox(parent, BoxKind::Error, QStringLiteral("Missing library"), missingLibraryBoxText());
    return false;
}
