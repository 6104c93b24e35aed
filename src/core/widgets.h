#pragma once

#include "choosers.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QUrl>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The width of n average characters of the widget's font: rows line up by character columns.
int charWidth(const QWidget *widget, int n);

// A row label's words for an accessible name: without the blanks around it and its colon.
QString labelWords(const QString &label);
// A "Browse…" button is read out with the row it fills ("Browse… (Source file)"), so that two
// on one tab can be told apart.
void nameBrowseButton(QPushButton *button, const QString &rowLabel);

// A labelled path entry with a Browse button that opens the chooser for its mode. The label
// names the entry for screen readers, and the button is named after the row.
class FilePicker : public QFrame
{
    Q_OBJECT
public:
    explicit FilePicker(QWidget *parent,
                        const QString &label = QStringLiteral("File:"),
                        ChooserMode mode = ChooserMode::File,
                        const FileTypes &filetypes = {});

    // The entry's text without surrounding white space.
    QString get() const;
    void set(const QString &text);

    ChooserMode mode() const { return m_mode; }
    const FileTypes &filetypes() const { return m_filetypes; }
    // The next Browse offers the new list.
    void setFiletypes(const FileTypes &filetypes);

    QLabel *label() const { return m_label; }
    QLineEdit *entry() const { return m_entry; }
    QPushButton *browseButton() const { return m_button; }

    void browse();

private:
    ChooserMode m_mode;
    FileTypes m_filetypes;
    QLabel *m_label;
    QLineEdit *m_entry;
    QPushButton *m_button;
};

// A right-aligned label in the form's label column, then whatever controls the caller adds.
// For screen readers a label names the control placed right after it (the row's own label the
// row's first control, "Base name:" its entry). A button is read by its own text and takes no
// label; gaps don't count.
class LabelledRow : public QFrame
{
    Q_OBJECT
public:
    explicit LabelledRow(QWidget *parent, const QString &label = {}, int labelWidth = 14);

    // Places the widget after what the row holds, stretched over the row's free width.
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
    // Free space after what the row holds, so it stays at the left.
    void stretch();

    QLabel *label() const { return m_label; }

private:
    void add(QWidget *widget, int stretch);

    QLabel *m_label;
    QHBoxLayout *m_layout;
    // The label still waiting for the control it names.
    QLabel *m_naming = nullptr;
};

// A tab's read-only output log. Appends are gathered and written once per turn of the event
// loop, so a tool that floods its output never freezes the window; nothing is dropped. Screen
// readers know it as "Output log"; it takes keyboard focus, so its lines can be read back.
class LogPanel : public QFrame
{
    Q_OBJECT
public:
    explicit LogPanel(QWidget *parent,
                      int height = 10,
                      const QString &bg = QStringLiteral("#16162a"),
                      const QString &fg = QStringLiteral("#c8c8d8"));

    // Adds the text and one line break, and scrolls to the end.
    void append(const QString &text);
    void clear();
    // Everything appended so far, in order.
    QString text();

    QPlainTextEdit *textArea() const { return m_text; }

    // At most this much is written per turn of the event loop; the rest follows next turn.
    static constexpr qsizetype FLUSH_CHARS = 32 * 1024;

private:
    void flush(qsizetype limit);

    QPlainTextEdit *m_text;
    QString m_pending;
    bool m_flushPosted = false;
};

// A hover explanation: the pointer entering the widget shows it, leaving hides it. A widget
// has at most one; a newer Tooltip for the same widget replaces the older. Screen readers get
// the text as the description of the widget, or of the controls inside a widget that takes no
// focus itself, so it is not for pointer users only.
class Tooltip : public QObject
{
    Q_OBJECT
public:
    Tooltip(QWidget *widget, const QString &text);
    ~Tooltip() override;

    QWidget *tipWindow() const { return m_tip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void hide();

    QWidget *m_widget;
    QString m_text;
    QPointer<QLabel> m_tip;
};

// An indeterminate progress bar: while busy, a block slides to and fro, one step (1 % of the
// width) every 12 ms. It repaints 25 times a second, plainly, rather than the style's own
// animation at full frame rate, which took measurable time from the encoder it waits for.
class BusyBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit BusyBar(QWidget *parent);

    void start();
    void stop();
    bool isBusy() const { return m_timer.isValid(); }

    static constexpr int STEP_MS = 12;
    static constexpr int FRAME_MS = 40;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QElapsedTimer m_timer;
    QBasicTimer m_frames;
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

// Makes the whole tab a drop target: `take` gets the addresses dropped anywhere on it, fields
// included (a line edit would otherwise paste the file's address as text). A drop of text
// is taken too, as no addresses, so that the tab can say in its log why it can't use it.
void acceptFileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take);
// The log lines that answer a drop the tab can't use.
inline const QString DROP_NOT_FILES = QStringLiteral(
    "⚠  Only files and folders can be dropped here.");
inline const QString ONE_FILE_LINE = QStringLiteral(
    "⚠  This tab takes one file at a time: using %1.");
QString dropRefusedLine(const QStringList &names);

// Lets the user choose several files; an empty list when nothing was chosen.
QStringList browseMultiFiles(QWidget *parentWidget,
                             const FileTypes &filetypes,
                             const QString &title = {});

// Every message box of the program opens through here, so that tests can watch and answer
// them instead of being blocked by a modal window.
enum class BoxKind { Information, Warning, Error, Question };
// Returns the answer: true for OK or Yes.
using BoxHook = std::function<bool(BoxKind, const QString &title, const QString &text)>;
void setMessageBoxHook(BoxHook hook);
// Shows the box and waits for the user; a Question offers Yes and No and answers true for Yes.
bool messageBox(QWidget *parent, BoxKind kind, const QString &title, const QString &text);
