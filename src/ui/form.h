#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QPushButton;

// The width of n average characters of the widget's font: rows line up by character columns.
int charWidth(const QWidget *widget, int n);

// A row label's words for an accessible name: without the blanks around it and its colon.
QString labelWords(const QString &label);
// A "Browse…" button is read out with the row it fills ("Browse… (Source file)"), so that two
// on one tab can be told apart.
void nameBrowseButton(QPushButton *button, const QString &rowLabel);

// A right-aligned label of the form's label column, `widthChars` characters wide.
QLabel *columnLabel(QWidget *parent, const QString &text, int widthChars);

// A right-aligned label in the form's label column, then whatever controls the caller adds,
// from the left; the free width is left over at the right.
// For screen readers a label names the control placed right after it (the row's own label the
// row's first control, "Base name:" its entry). A button is read by its own text and takes no
// label; gaps don't count.
class LabelledRow : public QFrame
{
    Q_OBJECT
public:
    explicit LabelledRow(QWidget *parent, const QString &label = {}, int labelWidth = 14);

    // Places the widget after what the row holds, stretched over the row's free width: a text
    // entry or a list view all of it, a slider up to SLIDER_MAX_PX; a drop-down list or a
    // number box stays as wide as its longest choice.
    template<typename W>
    W *add(W *widget)
    {
        add(widget, 1);
        return widget;
    }
    // Places a widget at its natural width after what the row holds (a button, a hint).
    template<typename W>
    W *place(W *widget)
    {
        add(widget, 0);
        return widget;
    }

    // Empty space of the given width after what the row holds.
    void gap(int px);

    // A longer slider reads no better as a scale.
    static constexpr int SLIDER_MAX_PX = 420;

    QLabel *label() const { return m_label; }

private:
    void add(QWidget *widget, int stretch);

    QLabel *m_label;
    QHBoxLayout *m_layout;
    // The label still waiting for the control it names.
    QLabel *m_naming = nullptr;
};

// Colours a widget by palette (style sheets above a widget would override palettes below
// it): `window` for its background, `text` for its text; an empty colour leaves that role be.
void setColours(QWidget *widget, const QString &window, const QString &text = {});
// Segoe UI, the face of headings, banners, tooltips and help cards.
QFont uiFont(int pointSize, bool bold = false);

// A thin horizontal line in the given colour, inside a plain holder that takes the row's
// margins (the line itself would draw over them).
QWidget *separatorRow(QWidget *parent, const QString &colour);

// A header label: two spaces and the text, bold.
class SectionLabel : public QLabel
{
    Q_OBJECT
public:
    SectionLabel(QWidget *parent, const QString &text);
};

// The "Even out volume" box, unticked, with its tooltip; `tipMore` ends the tooltip.
QCheckBox *evenVolumeCheck(QWidget *parent, const QString &tipMore = {});
