/*
 * Supplies the widgets and dialogs that the tabs' forms are built from. File choosers ask kdialog
 * when it is available and Qt's own dialogs otherwise, and hand back plain paths. Labels, browse
 * buttons and tooltips also set accessible names and descriptions, which is why the order in which
 * parts are added to a row matters. Log text is gathered first and written from the event loop in
 * chunks, while the busy bar works out its picture from the time since it started. Message boxes
 * all pass through one function, whose shared hook can answer in their place. Helper objects are
 * children of the widget they serve and go with it.
 */
#include "widgets.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

int charWidth(const QWidget *widget, int n)
{
    // Measured in the font the widget has at the time of the call, so set the font first: a width
    // fixed from this doesn't follow a later change.
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n;
}

QString labelWords(const QString &label)
{
    // The second trim removes a space that stood before the colon: " Folder : " becomes "Folder".
    // Only one colon is taken off.
    QString words = label.trimmed();
    if (words.endsWith(u':'))
        words.chop(1);
    return words.trimmed();
}

void nameBrowseButton(QPushButton *button, const QString &rowLabel)
{
    // Several buttons on a form can carry the same text; adding the row's words gives, say,
    // "Browse… (Folder)", which tells them apart for a screen reader.
    button->setAccessibleName(QStringLiteral("%1 (%2)").arg(button->text(), labelWords(rowLabel)));
}

static QLabel *columnLabel(QWidget *parent, const QString &text, int widthChars)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(charWidth(label, widthChars));
    return label;
}

// ---- FilePicker ----------------------------------------------------------------------------

FilePicker::FilePicker(QWidget *parent,
                       const QString &label,
                       ChooserMode mode,
                       const FileTypes &filetypes)
    : QFrame(parent)
    , m_mode(mode)
    , m_filetypes(filetypes.isEmpty() ? ALL_FILES : filetypes)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_label = columnLabel(this, label, 14);
    m_entry = new QLineEdit(this);
    m_entry->setFixedWidth(charWidth(m_entry, 48) + 8);
    m_button = new QPushButton(QStringLiteral("Browse…"), this);
    m_button->setMinimumWidth(charWidth(m_button, 9) + 8);
    connect(m_button, &QPushButton::clicked, this, &FilePicker::browse);
    // The buddy link gives the entry its label as a name. A label has just one buddy, so the
    // button is named separately.
    m_label->setBuddy(m_entry);
    nameBrowseButton(m_button, label);

    layout->addWidget(m_label);
    layout->addSpacing(4);
    layout->addWidget(m_entry);
    layout->addSpacing(4);
    layout->addWidget(m_button);
    // Takes up the spare width, so the fixed-width parts stay together on the left.
    layout->addStretch(1);
}

QString FilePicker::get() const
{
    // Trimmed on reading rather than in set(), so typed and pasted paths are covered too.
    return m_entry->text().trimmed();
}

void FilePicker::set(const QString &text)
{
    m_entry->setText(text);
}

void FilePicker::setFiletypes(const FileTypes &filetypes)
{
    // As in the constructor, an empty list means all files, so the dialogs always get a filter.
    m_filetypes = filetypes.isEmpty() ? ALL_FILES : filetypes;
}

void FilePicker::browse()
{
    QString chosen;
    if (kdialogAvailable()) {
        chosen = browseKdialog(m_mode, m_filetypes);
    } else {
        const QString filters = dialogNameFilters(m_filetypes);
        switch (m_mode) {
        case ChooserMode::Folder:
            chosen = QFileDialog::getExistingDirectory(this);
            break;
        case ChooserMode::Save:
            chosen = QFileDialog::getSaveFileName(this, {}, {}, filters);
            break;
        // The entry holds one path, so here both modes ask for a single file.
        case ChooserMode::File:
        case ChooserMode::Files:
            chosen = QFileDialog::getOpenFileName(this, {}, {}, filters);
            break;
        }
    }
    // An empty answer means nothing was chosen, and the path already in the entry stays.
    if (!chosen.isEmpty())
        set(chosen);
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
    if (!label.trimmed().isEmpty())
        m_naming = m_label;
}

// m_naming is the label still waiting for a field to name. With label, entry, label, entry, each
// label becomes the buddy of the entry right after it.
void LabelledRow::add(QWidget *widget, int stretch)
{
    m_layout->addWidget(widget, stretch);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        // A blank label can't name anything, so it leaves an earlier label waiting.
        if (!label->text().trimmed().isEmpty())
            m_naming = label;
        return;
    }
    // A button is read by its own text; it still ends what the label before it could name.
    if (m_naming && !qobject_cast<QAbstractButton *>(widget))
        m_naming->setBuddy(widget);
    // A buddy can be replaced, so without this a third widget in the row would take the label away
    // from the field it belongs to.
    m_naming = nullptr;
}

void LabelledRow::gap(int px)
{
    m_layout->addSpacing(px);
}

void LabelledRow::stretch()
{
    m_layout->addStretch(1);
}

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
        // The document margin and the frame each count twice, above and below. Ten lines of 15 px
        // with a margin of 4 and no frame ask for 150 + 8 = 158 px; without the extra the last
        // line would be cut off.
        const int margins = 2 * int(document()->documentMargin()) + 2 * frameWidth();
        return {QPlainTextEdit::sizeHint().width(), m_lines * fontMetrics().lineSpacing() + margins};
    }

private:
    int m_lines;
};
} // namespace

LogPanel::LogPanel(QWidget *parent, int height, const QString &bg, const QString &fg)
    : QFrame(parent)
{
    // Coloured by palette rather than style sheet: cheaper to build, and the theme leaves it be.
    QPalette palette = this->palette();
    // Window colours the panel itself; Base and Text are passed down to the text area, which is
    // its child.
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
    // Long paths without spaces break inside the word instead of running past the edge.
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // With the bar always there the text width doesn't change when the log first overflows, so
    // lines already shown need no new wrapping.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An undo history would keep a record of each insertion and grow with the log.
    m_text->setUndoRedoEnabled(false);
    m_text->setAccessibleName(QStringLiteral("Output log"));
    layout->addWidget(m_text);
}

void LogPanel::append(const QString &text)
{
    // Lines are only gathered here. All those appended before the event loop runs again share one
    // flush, and m_flushPosted keeps a second timer from being started meanwhile. With the panel
    // as the timer's context, nothing fires after the panel is gone.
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
    // Waiting text has to go as well, or lines from before the clear would turn up after it. A
    // flush already posted then finds nothing, or just newer lines.
    m_pending.clear();
    m_text->clear();
}

QString LogPanel::text()
{
    // Writes out everything that waits, whatever its size, so the result includes lines not yet on
    // screen.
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
    // Each chunk brings the view to the newest line, even if the user had scrolled up.
    bar->setValue(bar->maximum());

    // The rest waits for another turn of the event loop, which can handle input and painting
    // between chunks. The timers clear the flag before they call flush(), or this would never post
    // the next one.
    if (!m_pending.isEmpty() && !m_flushPosted) {
        m_flushPosted = true;
        QTimer::singleShot(0, this, [this] {
            m_flushPosted = false;
            flush(FLUSH_CHARS);
        });
    }
}

// ---- Tooltip -------------------------------------------------------------------------------

Tooltip::Tooltip(QWidget *widget, const QString &text)
    : QObject(widget)
    , m_widget(widget)
    , m_text(text)
{
    // This object is already a child of the widget and so in the list too, hence the check below.
    // Removing the earlier ones leaves one tooltip per widget; otherwise both would show on
    // entering.
    const auto earlier = widget->findChildren<Tooltip *>(Qt::FindDirectChildrenOnly);
    for (Tooltip *other : earlier) {
        if (other != this)
            delete other;
    }
    widget->installEventFilter(this);

    // A FilePicker, say, takes no focus itself; its entry and button do, and they are what a
    // screen reader is on.
    QList<QWidget *> described = {widget};
    if (!(widget->focusPolicy() & Qt::TabFocus)) {
        described.clear();
        for (QWidget *child : widget->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                described << child;
        }
    }
    // Only children that exist now get the description, so give a compound widget its tooltip
    // after its parts are built.
    for (QWidget *target : std::as_const(described))
        target->setAccessibleDescription(text);
}

Tooltip::~Tooltip()
{
    // The tip is a child of the widget, not of this object, so a tooltip replaced while showing
    // would leave its label behind.
    hide();
}

bool Tooltip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::Enter:
            show();
            break;
        case QEvent::Leave:
        case QEvent::Hide: // a tab switched away from under the pointer sends no Leave
            hide();
            break;
        default:
            break;
        }
    }
    // The events are only watched and still reach the widget.
    return QObject::eventFilter(watched, event);
}

void Tooltip::show()
{
    if (m_tip)
        return;
    // The tool tip flag makes the label a window of its own although it has a parent, so its
    // position below is in screen coordinates.
    m_tip = new QLabel(m_text, m_widget, Qt::ToolTip | Qt::FramelessWindowHint);
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip->setFont(uiFont(9));
    setColours(m_tip, QStringLiteral("#2a2a3e"), QStringLiteral("#e8e8f0"));
    m_tip->setAutoFillBackground(true);
    // 8 px of space left and right, 5 px above and below, inside a flat 1 px border.
    m_tip->setContentsMargins(9, 6, 9, 6);
    m_tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tip->setWordWrap(true);
    // Lines wrap at 320 px; a shorter text keeps its own width (+1: sub-pixel rounding).
    const QMargins margins = m_tip->contentsMargins();
    // Font and margins have to be set before this measurement. The rectangle is tall enough for
    // height not to limit the text. A text 200 px wide gives 200 + 1 + 18 = 219 px in all.
    const QRect text = m_tip->fontMetrics().boundingRect(QRect(0, 0, 320, 100000),
                                                         Qt::TextWordWrap,
                                                         m_text);
    const int width = text.width() + 1 + margins.left() + margins.right();
    m_tip->setFixedSize(width, m_tip->heightForWidth(width));
    // Starts 4 px below the widget, so it doesn't come between the pointer and the widget, which
    // would send a Leave and hide it again.
    m_tip->move(m_widget->mapToGlobal(QPoint(0, 0)) + QPoint(20, m_widget->height() + 4));
    m_tip->show();
}

void Tooltip::hide()
{
    delete m_tip;
}

// ---- BusyBar -------------------------------------------------------------------------------

BusyBar::BusyBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    // An ordinary range at its start shows an empty trough; a range of 0 to 0 would start Qt's own
    // busy display.
    setRange(0, 1);
    setValue(0);
}

void BusyBar::start()
{
    // While busy every pixel is painted here, so nothing beneath needs repainting first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // This clock alone decides where the block is, and the frame timer merely asks for repaints,
    // so late frames make the motion coarser but not slower. Starting again puts the block back at
    // the left.
    m_timer.start();
    m_frames.start(FRAME_MS, this);
    update();
}

void BusyBar::stop()
{
    // The idle trough is drawn by the style, which may leave pixels uncovered, so the background
    // has to be painted again.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_timer.invalidate();
    m_frames.stop();
    update();
}

void BusyBar::timerEvent(QTimerEvent *event)
{
    // Other timers of the progress bar belong to the base class.
    if (event->timerId() == m_frames.timerId())
        update();
    else
        QProgressBar::timerEvent(event);
}

void BusyBar::paintEvent(QPaintEvent *event)
{
    if (!isBusy()) {
        QProgressBar::paintEvent(event); // the empty trough in the style's own look
        return;
    }
    // Painted plainly while busy: a frame of this is repainted 25 times a second.
    QPainter painter(this);
    // With a 1 px pen, drawRect reaches one pixel beyond the given size, so right and bottom edges
    // would fall outside the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    // Steps of 1 % of the trough, to and fro over the part that the block leaves free.
    const QRect trough = rect().adjusted(2, 2, -2, -2);
    const int block = std::max(8, trough.width() / 5);
    const int travel = trough.width() - block;
    // One round trip has 200 steps. In a trough of 200 px the block is 40 and the travel 160: step
    // 50 puts it at 80, step 100 at the right end, and step 150 counts as 50, so at 80 again on
    // the way back.
    const qint64 step = (m_timer.elapsed() / STEP_MS) % 200;
    const int at = int((step <= 100 ? step : 200 - step) * travel / 100);
    painter.fillRect(QRect(trough.left() + at, trough.top(), block, trough.height()),
                     palette().color(QPalette::Highlight));
}

// ---- colours and fonts ---------------------------------------------------------------------

void setColours(QWidget *widget, const QString &window, const QString &text)
{
    // Starts from the widget's present palette, so an empty name leaves that colour as it is.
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

// ---- separator_row -------------------------------------------------------------------------

QWidget *separatorRow(QWidget *parent, const QString &colour)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the WindowText colour, so the line's colour goes in as the
    // text.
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

// ---- Multi-file chooser --------------------------------------------------------------------

QStringList browseMultiFiles(QWidget *parentWidget, const FileTypes &filetypes, const QString &title)
{
    if (kdialogAvailable()) {
        const QString answer = browseKdialog(ChooserMode::Files, filetypes);
        QStringList paths;
        // The two-character break comes first in the pattern, so it counts as one. Blank pieces
        // are dropped, and an empty answer gives an empty list; a path itself is kept untrimmed,
        // as its name may begin or end with a space.
        for (const QString &line : answer.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
            if (!line.trimmed().isEmpty())
                paths << line;
        }
        return paths;
    }
    return QFileDialog::getOpenFileNames(parentWidget, title, {}, dialogNameFilters(filetypes));
}

// ---- Message boxes -------------------------------------------------------------------------

static BoxHook &boxHook()
{
    // Created on first use, so it exists however early a hook is set.
    static BoxHook hook;
    return hook;
}

void setMessageBoxHook(BoxHook hook)
{
    boxHook() = std::move(hook);
}

bool messageBox(QWidget *parent, BoxKind kind, const QString &title, const QString &text)
{
    // A hook that is set answers for every kind and no box opens; an empty one brings the real
    // boxes back.
    if (boxHook())
        return boxHook()(kind, title, text);
    switch (kind) {
    case BoxKind::Information:
        QMessageBox::information(parent, title, text);
        return true;
    case BoxKind::Warning:
        QMessageBox::warning(parent, title, text);
        return true;
    case BoxKind::Error:
        QMessageBox::critical(parent, title, text);
        return true;
    case BoxKind::Question:
        // Only Yes gives true; closing the box counts as No. The other kinds have nothing to
        // decide and return true.
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    }
    return false;
}

namespace {

class FileDrops : public QObject
{
public:
    FileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take)
        : QObject(tab)
        , m_tab(tab)
        , m_take(std::move(take))
    {
        tab->setAcceptDrops(true);
        tab->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // By the time the tab is first shown, its rows are all there.
            if (!m_fieldsClosed) {
                // Text fields take drops by default and would insert the path as text; once they
                // refuse, the drag reaches the tab. This is done once, so children added after the
                // first showing keep their own setting.
                for (QWidget *child : m_tab->findChildren<QWidget *>())
                    child->setAcceptDrops(false);
                m_fieldsClosed = true;
            }
            return false;
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            // Text without URLs is accepted as well, so m_take has to cope with an empty list.
            if (enter->mimeData()->hasUrls() || enter->mimeData()->hasText())
                enter->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // Runs inside the drop event, before the drop is accepted.
            m_take(drop->mimeData()->urls());
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWidget *m_tab;
    std::function<void(const QList<QUrl> &)> m_take;
    bool m_fieldsClosed = false;
};

} // namespace

void acceptFileDrops(QWidget *tab, std::function<void(const QList<QUrl> &)> take)
{
    // The tab is its parent and deletes it, so no pointer is kept here.
    new FileDrops(tab, std::move(take));
}

QString dropRefusedLine(const QStringList &names)
{
    return QStringLiteral("⚠  Not taken here: %1").arg(names.join(QStringLiteral(", ")));
}
