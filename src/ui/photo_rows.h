#pragma once

enum class PhotoFormat;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

// The photo format rows that the Photos and Convert tabs share: "Convert to:" with the chosen
// format's note below it, and "Quality:" with its value and hint. The tab places the widgets.
struct PhotoRows
{
    QWidget *formatRow = nullptr;
    QComboBox *formatBox = nullptr;
    QLabel *note = nullptr;
    QWidget *qualityRow = nullptr;
    QSlider *qualitySlider = nullptr;
    QLabel *qualityLabel = nullptr;

    // `stretch`: the combo box and the slider take the row's free width.
    static PhotoRows make(QWidget *parent, bool stretch, int noteWrap);

    // The note and the slider follow the chosen format; a disabled slider keeps its value.
    void showFormat() const;
    void showQuality() const;
    PhotoFormat format() const;
    int quality() const;
};

// False, after the "Missing library" box, when this build has no image library.
bool imageLibraryReady(QWidget *parent);
