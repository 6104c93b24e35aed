/*
 * Supplies the measured widths, labels, colours and fonts that form rows are built from.
 * LabelledRow keeps a stretch as its last layout item and inserts each control ahead of it.
 * Meanwhile m_naming carries the latest label forward until the next control takes it as its buddy
 * or a button ends the wait.
 */
#include "form.h"

#include "tooltip.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

int charWidth(const QWidget *widget, int n)
{
    // The digit 0 stands in for an average character: where it is 8 px wide, 14 characters make
    // 112 px.
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n;
}

QString labelWords(const QString &label)
{
    QString words = label.trimmed();
    // One colon goes, and the second trim takes any blank that stood before it: " Source file : "
    // becomes "Source file".
    if (words.endsWith(u':'))
        words.chop(1);
    return words.trimmed();
}

void nameBrowseButton(QPushButton *button, const QString &rowLabel)
{
    // Both strings go into a single arg call, so a %2 within the button's text would not be
    // replaced in turn.
    button->setAccessibleName(QStringLiteral("%1 (%2)").arg(button->text(), labelWords(rowLabel)));
}

QLabel *columnLabel(QWidget *parent, const QString &text, int widthChars)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The width is measured in the font the label has now; a font set later would not change it.
    label->setFixedWidth(charWidth(label, widthChars));
    return label;
}

// ---- LabelledRow ---------------------------------------------------------------------------

LabelledRow::LabelledRow(QWidget *parent, const QString &label, int labelWidth)
    : QFrame(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_label = columnLabel(this, label, labelWidth);
    m_layout->addWidget(m_label);
    m_layout->addSpacing(4);
    // What the controls leave; the controls go before it.
    m_layout->addStretch(0);
    // A blank row label names nothing, so the first control then gets no buddy from it.
    if (!label.trimmed().isEmpty())
        m_naming = m_label;
}

void LabelledRow::add(QWidget *widget, int stretch)
{
    // A stretched slider grows only up to its cap. Widgets other than sliders, line edits and list
    // views lose their stretch here and keep their natural width.
    if (stretch > 0 && qobject_cast<QAbstractSlider *>(widget))
        widget->setMaximumWidth(SLIDER_MAX_PX);
    else if (!qobject_cast<QLineEdit *>(widget) && !qobject_cast<QAbstractItemView *>(widget))
        stretch = 0;
    // The trailing stretch stays last. A new row holds label, 4 px space and stretch, so count is
    // 3 and the first control goes in at index 2.
    m_layout->insertWidget(m_layout->count() - 1, widget, stretch);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // A label with text replaces one still waiting, while a blank label leaves the earlier one
        // to name the next control.
        if (!label->text().trimmed().isEmpty())
            m_naming = label;
        return;
    }
    // A button is read by its own text; it still ends what the label before it could name.
    if (m_naming && !qobject_cast<QAbstractButton *>(widget))
        m_naming->setBuddy(widget);
    // A label names one control at most, so the one after it starts without a name.
    m_naming = nullptr;
}

void LabelledRow::gap(int px)
{
    m_layout->insertSpacing(m_layout->count() - 1, px);
}

// ---- colours and fonts ---------------------------------------------------------------------

void setColours(QWidget *widget, const QString &window, const QString &text)
{
    // Working on a copy of the current palette keeps the roles that are not set here.
    QPalette palette = widget->palette();
    if (!window.isEmpty())
        palette.setColor(QPalette::Window, QColor(window));
    if (!text.isEmpty())
        palette.setColor(QPalette::WindowText, QColor(text));
    widget->setPalette(palette);
}

QFont uiFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"), pointSize);
    font.setBold(bold);
    return font;
}

// ---- separatorRow --------------------------------------------------------------------------

QWidget *separatorRow(QWidget *parent, const QString &colour)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the WindowText colour, so the line's colour is passed as the
    // text colour.
    setColours(line, {}, colour);
    layout->addWidget(line);
    return holder;
}

// ---- SectionLabel --------------------------------------------------------------------------

SectionLabel::SectionLabel(QWidget *parent, const QString &text)
    : QLabel(QStringLiteral("  ") + text, parent)
{
    setFont(uiFont(10, true));
}

QCheckBox *evenVolumeCheck(QWidget *parent, const QString &tipMore)
{
    auto *check = new QCheckBox(QStringLiteral("Even out volume"), parent);
    new Tooltip(check,
                QStringLiteral("Brings the sound of every file to the same loudness (-16 LUFS, as "
                               "podcasts and online video have it), without clipping.\n"
                               "The sound is measured first, then the file is made with it louder "
                               "or quieter; nothing else about it changes.")
                    + tipMore);
    return check;
}
