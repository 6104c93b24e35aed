/*
 * Builds the format and quality rows and keeps the note, the slider and the value label in step
 * with what is chosen. make() returns a plain struct of pointers to widgets that Qt's parents own,
 * so a copy of it addresses the same widgets. No signal is connected here: the tab has to call
 * show_format() and show_quality() when the combo box or the slider changes.
 */
#include "photo_rows.h"

#include "core/photo_convert.h"
#include "core/widgets.h"

#include <QComboBox>
#include <QSlider>

PhotoRows PhotoRows::make(QWidget *parent, bool stretch, int note_wrap)
{
    PhotoRows rows;
    auto *format_row = new LabelledRow(parent, QStringLiteral("Convert to:"));
    rows.format_row = format_row;
    rows.format_box = new QComboBox(format_row);
    rows.format_box->addItems(OUT_FORMATS);
    rows.format_box->setMinimumWidth(char_width(rows.format_box, 10) + 24);
    if (stretch) {
        format_row->add(rows.format_box);
    } else {
        format_row->gap(4);
        format_row->place(rows.format_box);
        format_row->stretch();
    }

    rows.note = new QLabel(parent);
    rows.note->setWordWrap(true);
    rows.note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows.note->setContentsMargins(30, 0, 30, 4);
    // The side margins take 30 + 30 pixels, so the extra 60 leaves note_wrap for the text: 560
    // gives a limit of 620.
    rows.note->setMaximumWidth(note_wrap + 60);

    auto *quality_row = new LabelledRow(parent, QStringLiteral("Quality:"));
    rows.quality_row = quality_row;
    rows.quality_slider = new QSlider(Qt::Horizontal, quality_row);
    rows.quality_slider->setRange(50, 100);
    rows.quality_slider->setValue(85);
    if (stretch)
        quality_row->add(rows.quality_slider);
    else
        quality_row->place(rows.quality_slider)->setMinimumWidth(100);
    quality_row->gap(6);
    rows.quality_label = quality_row->place(new QLabel(quality_row));
    // Fixed at four characters, so that going from 99 to 100 does not move the hint beside it.
    rows.quality_label->setFixedWidth(char_width(rows.quality_label, 4));
    quality_row->gap(8);
    quality_row->place(new QLabel(QStringLiteral("(JPEG / WebP only)"), quality_row));
    quality_row->gap(8);
    if (!stretch)
        quality_row->stretch();

    // The first format and quality were set before a tab could connect to the widgets, so their
    // texts are filled in here.
    rows.show_format();
    rows.show_quality();
    return rows;
}

void PhotoRows::show_format() const
{
    note->setText(FORMAT_NOTES.value(format()));
    quality_slider->setEnabled(quality_applies(format()));
}

void PhotoRows::show_quality() const
{
    quality_label->setNum(quality());
}

QString PhotoRows::format() const
{
    return format_box->currentText();
}

int PhotoRows::quality() const
{
    return quality_slider->value();
}

FileTypes photo_file_types(const QString &description)
{
    return {
        {description,
         QStringLiteral("*.nef *.cr2 *.cr3 *.arw *.orf *.rw2 *.dng *.raf *.jpg *.jpeg *.png "
                        "*.tiff *.tif *.bmp *.webp *.heic *.heif")},
        {QStringLiteral("RAW files"),
         QStringLiteral("*.nef *.cr2 *.cr3 *.arw *.orf *.rw2 *.dng *.raf")},
        {QStringLiteral("JPEG / PNG"), QStringLiteral("*.jpg *.jpeg *.png")},
        {QStringLiteral("All files"), QStringLiteral("*.*")},
    };
}

// The box is shown here, so a caller that gets false has only to give up.
bool image_library_ready(QWidget *parent)
{
    if (photo_libraries().image)
        return true;
    message_box(parent,
                BoxKind::Error,
                QStringLiteral("Missing library"),
                missing_library_box_text());
    return false;
}
