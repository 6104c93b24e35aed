#pragma once

#include <QFrame>
#include <QString>

class QPlainTextEdit;

// A tab's read-only output log. Appends are gathered and written once per turn of the event
// loop, so a tool that floods its output never freezes the window; nothing is dropped. Screen
// readers know it as "Output log"; it takes keyboard focus, so its lines can be read back.
// It asks for `height` lines, but in a layout it takes the height that the rows above it leave,
// never less than MIN_LINES lines: a short window shrinks the log before it scrolls a form.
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

    // However short the window, the log shows this many lines.
    static constexpr int MIN_LINES = 3;

    // At most this much is written per turn of the event loop; the rest follows next turn.
    static constexpr qsizetype FLUSH_CHARS = 32 * 1024;

protected:
    bool event(QEvent *event) override;

private:
    void flush(qsizetype limit);
    void holdMinimumLines();

    QPlainTextEdit *m_text;
    QString m_pending;
    bool m_flushPosted = false;
};
