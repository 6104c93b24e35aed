#include "form_scroll.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The width a widget takes at its ease: its size hint within its own limits.
int naturalWidth(const QWidget *widget)
{
    return std::clamp(widget->sizeHint().width(), widget->minimumWidth(), widget->maximumWidth());
}
} // namespace

// ---- FormScroll ----------------------------------------------------------------------------

FormScroll::FormScroll(QWidget *parent)
    : QScrollArea(parent)
    , m_rows(new QWidget(this))
    , m_column(new QVBoxLayout(m_rows))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The window never gets narrower than the rows need, so only the height ever scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_rows);
    // Tab moves through the rows themselves (and scrolls them into view), never stops here.
    setFocusPolicy(Qt::NoFocus);
    // The rows sit on the tab's own background.
    viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    // Never taller than its rows: the room left goes to what stands below.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_rows->installEventFilter(this);
}

QSize FormScroll::sizeHint() const
{
    const int frame = 2 * frameWidth();
    QSize rows = m_rows->sizeHint();
    // Wrapped texts need more lines in a narrow window.
    if (m_rows->hasHeightForWidth() && width() > frame)
        rows.setHeight(m_rows->heightForWidth(width() - frame));
    return rows + QSize(frame, frame);
}

QSize FormScroll::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    // Room for the scroll bar beside the rows, for when the window is short.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {m_rows->minimumSizeHint().width() + frame + bar,
            std::min(MIN_VISIBLE_PX, sizeHint().height())};
}

bool FormScroll::eventFilter(QObject *watched, QEvent *event)
{
    // A row shown or hidden, or a text grown: the form asks for its new height.
    if (watched == m_rows && event->type() == QEvent::LayoutRequest) {
        fitRows();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

void FormScroll::fitRows()
{
    // The scroll area sizes its rows by their plain minimum; rows whose height depends on the
    // width (wrapped texts, a row of buttons that wraps) would be squeezed, so the rows are
    // held at the height that their width needs.
    const int height = m_rows->hasHeightForWidth() ? m_rows->heightForWidth(viewport()->width())
                                                   : 0;
    if (height != m_rows->minimumHeight())
        m_rows->setMinimumHeight(height);
}

void FormScroll::resizeEvent(QResizeEvent *event)
{
    const int before = m_lastWidth;
    m_lastWidth = width();
    QScrollArea::resizeEvent(event);
    fitRows();
    // Only a new width changes the height the rows need.
    if (before != m_lastWidth && m_rows->hasHeightForWidth())
        updateGeometry();
}

// ---- ActionRow -----------------------------------------------------------------------------

ActionRow::ActionRow(QWidget *parent)
    : QWidget(parent)
{
    // Its height follows its width (heightForWidth); a fixed policy would cap it at one line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActionRow::take(QWidget *widget)
{
    if (widget->parentWidget() != this)
        widget->setParent(this);
}

void ActionRow::addGroup(int gap)
{
    m_groups.append({gap, {}, nullptr});
}

void ActionRow::addButton(QWidget *widget, int gap)
{
    if (m_groups.isEmpty())
        addGroup(0);
    take(widget);
    m_groups.last().widgets.append({widget, gap});
    updateGeometry();
}

void ActionRow::setStatus(QWidget *bar, QWidget *text, int gap)
{
    addGroup(gap);
    take(bar);
    take(text);
    m_groups.last().widgets.append({bar, 0});
    addGroup(TEXT_GAP);
    m_groups.last().widgets.append({text, 0});
    m_groups.last().text = text;
    updateGeometry();
}

int ActionRow::groupWidth(const Group &group) const
{
    int width = 0;
    bool first = true;
    for (const auto &[widget, gap] : group.widgets) {
        if (widget->isHidden())
            continue;
        width += (first ? 0 : gap) + naturalWidth(widget);
        first = false;
    }
    return width;
}

int ActionRow::lineHeight() const
{
    int height = 0;
    for (const Group &group : m_groups) {
        for (const auto &[widget, gap] : group.widgets)
            height = std::max(height, widget->sizeHint().height());
    }
    return height;
}

QList<int> ActionRow::lines(int width) const
{
    QList<int> line;
    int at = 0;
    int x = 0;
    for (const Group &group : m_groups) {
        const int needed = groupWidth(group);
        if (x > 0 && x + group.gap + needed > width) {
            ++at;
            x = needed;
        } else {
            x += (x > 0 ? group.gap : 0) + needed;
        }
        line.append(at);
    }
    return line;
}

int ActionRow::lineCount(int width) const
{
    const QList<int> line = lines(width);
    return line.isEmpty() ? 0 : line.last() + 1;
}

QSize ActionRow::sizeHint() const
{
    int width = 0;
    for (const Group &group : m_groups)
        width += (width > 0 ? group.gap : 0) + groupWidth(group);
    const QMargins margins = contentsMargins();
    return QSize(width, lineHeight()).grownBy(margins);
}

QSize ActionRow::minimumSizeHint() const
{
    int width = 0;
    for (const Group &group : m_groups)
        width = std::max(width, groupWidth(group));
    return QSize(width, lineHeight()).grownBy(contentsMargins());
}

int ActionRow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int count = std::max(1, lineCount(width - margins.left() - margins.right()));
    return count * lineHeight() + (count - 1) * LINE_GAP + margins.top() + margins.bottom();
}

bool ActionRow::event(QEvent *event)
{
    // A child's text changed its size: the row asks for its room again and places them anew.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
        return true;
    }
    return QWidget::event(event);
}

void ActionRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ActionRow::place()
{
    const QRect room = contentsRect();
    const int height = lineHeight();
    const QList<int> line = lines(room.width());
    int x = 0;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const Group &group = m_groups.at(i);
        const int y = room.top() + line.at(i) * (height + LINE_GAP);
        if (i > 0 && line.at(i) != line.at(i - 1))
            x = 0;
        else if (i > 0)
            x += group.gap;
        bool first = true;
        for (const auto &[widget, gap] : group.widgets) {
            if (widget->isHidden())
                continue;
            x += first ? 0 : gap;
            first = false;
            if (widget == group.text) {
                // The text takes the rest of its line, at the line's full height.
                widget->setGeometry(room.left() + x, y, std::max(0, room.width() - x), height);
                x = room.width();
                continue;
            }
            const int w = naturalWidth(widget);
            const int h = std::min(widget->sizeHint().height(), height);
            widget->setGeometry(room.left() + x, y + (height - h) / 2, w, h);
            x += w;
        }
    }
}
