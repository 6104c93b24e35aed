#include "log_panel.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

// ---- LogPanel ------------------------------------------------------------------------------

namespace {
// Asks for room for a number of text lines, as the log's height is given in lines.
class LogText : public QPlainTextEdit
{
public:
    LogText(QWidget *parent, int lines)
        : QPlainTextEdit(parent)
        , m_lines(lines)
    {}

    QSize sizeHint() const override
    {
        return {QPlainTextEdit::sizeHint().width(), heightOf(m_lines)};
    }
    QSize minimumSizeHint() const override
    {
        return {QPlainTextEdit::minimumSizeHint().width(), heightOf(LogPanel::MIN_LINES)};
    }

private:
    int heightOf(int lines) const
    {
        const int margins = 2 * int(document()->documentMargin()) + 2 * frameWidth();
        return lines * fontMetrics().lineSpacing() + margins;
    }

    int m_lines;
};
} // namespace

LogPanel::LogPanel(QWidget *parent, int height, const QString &bg, const QString &fg)
    : QFrame(parent)
{
    // Coloured by palette rather than style sheet: cheaper to build, and the theme leaves it be.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(bg));
    palette.setColor(QPalette::Base, QColor(bg));
    palette.setColor(QPalette::Text, QColor(fg));
    setPalette(palette);
    // The text area paints the whole panel; any margins given to the panel stay the parent's.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_text = new LogText(this, height);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::TypeWriter);
    m_text->setFont(font);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setUndoRedoEnabled(false);
    m_text->setAccessibleName(QStringLiteral("Output log"));
    layout->addWidget(m_text);
    // Its asked-for height is left out of the layout's sums (only its minimum counts), so the
    // rows above it keep their whole height while the window has room for three lines here.
    // Such a policy also leaves out its minimum size hint: the minimum is set outright.
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    holdMinimumLines();
}

bool LogPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ContentsRectChange)
        holdMinimumLines();
    return QFrame::event(event);
}

void LogPanel::holdMinimumLines()
{
    const QMargins margins = contentsMargins();
    setMinimumHeight(m_text->minimumSizeHint().height() + margins.top() + margins.bottom());
}

void LogPanel::append(const QString &text)
{
    m_pending += text;
    m_pending += u'\n';
    if (!m_flushPosted) {
        m_flushPosted = true;
        QTimer::singleShot(0, this, [this] {
            m_flushPosted = false;
            flush(FLUSH_CHARS);
        });
    }
}

void LogPanel::clear()
{
    m_pending.clear();
    m_text->clear();
}

QString LogPanel::text()
{
    flush(m_pending.size());
    return m_text->toPlainText();
}

void LogPanel::flush(qsizetype limit)
{
    if (m_pending.isEmpty())
        return;
    qsizetype take = m_pending.size();
    if (take > limit) {
        // Cut after a line break so a character is never split; a single huge line goes whole.
        const qsizetype cut = m_pending.lastIndexOf(u'\n', limit - 1);
        take = cut >= 0 ? cut + 1 : m_pending.indexOf(u'\n') + 1;
    }
    QTextCursor cursor(m_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_pending.first(take));
    m_pending.remove(0, take);

    QScrollBar *bar = m_text->verticalScrollBar();
    bar->setValue(bar->maximum());

    if (!m_pending.isEmpty() && !m_flushPosted) {
        m_flushPosted = true;
        QTimer::singleShot(0, this, [this] {
            m_flushPosted = false;
            flush(FLUSH_CHARS);
        });
    }
}
