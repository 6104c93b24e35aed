#pragma once

#include "core/choosers.h"

#include <QString>

class QComboBox;
class QLabel;
class QSlider;
class QWidget;

// The photo format rows that the Photos and Convert tabs share: "Convert to:" with the chosen
// format's note below it, and "Quality:" with its value and hint. The tab places the widgets.
struct PhotoRows
{
    QWidget *format_row = nullptr;
    QComboBox *format_box = nullptr;
    QLabel *note = nullptr;
    QWidget *quality_row = nullptr;
    QSlider *quality_slider = nullptr;
    QLabel *quality_label = nullptr;

    // `stretch`: the combo box and the slider take the row's free width.
    static PhotoRows make(QWidget *parent, bool stretch, int note_wrap);

    // The note and the slider follow the chosen format; a disabled slider keeps its value.
    void show_format() const;
    void show_quality() const;
    QString format() const;
    int quality() const;
};

// The photo file-type list of a "Source file:" picker: all photos, RAW files, JPEG / PNG and
// all files; the first entry's description is the tab's own.
FileTypes photo_file_types(const QString &description);

// False, after the "Missing library" box, when this build has no image library.
bool image_library_ready(QWidget *parent);
