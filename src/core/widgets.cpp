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

int char_width(const QWidget *widget, int n)
{
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * n;
}

QString label_words(const QString &label)
{
    QString words = label.trimmed();
    if (words.endsWith(u':'))
        words.chop(1);
    return words.trimmed();
}

void name_browse_button(QPushButton *button, const QString &row_label)
{
    button->setAccessibleName(QStringLiteral("%1 (%2)").arg(button->text(), label_words(row_label)));
}

static QLabel *column_label(QWidget *parent, const QString &text, int width_chars)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(char_width(label, width_chars));
    return label;
}

// ---- FilePicker ----------------------------------------------------------------------------

FilePicker::FilePicker(QWidget *parent,
                       const QString &label,
                       ChooserMode mode,
                       const FileTypes &filetypes)
    : QFrame(parent)
    , _mode(mode)
    , _filetypes(filetypes.isEmpty() ? ALL_FILES : filetypes)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _label = column_label(this, label, 14);
    _entry = new QLineEdit(this);
    _entry->setFixedWidth(char_width(_entry, 48) + 8);
    _button = new QPushButton(QStringLiteral("Browse…"), this);
    _button->setMinimumWidth(char_width(_button, 9) + 8);
    connect(_button, &QPushButton::clicked, this, &FilePicker::_browse);
    _label->setBuddy(_entry);
    name_browse_button(_button, label);

    layout->addWidget(_label);
    layout->addSpacing(4);
    layout->addWidget(_entry);
    layout->addSpacing(4);
    layout->addWidget(_button);
    layout->addStretch(1);
}

QString FilePicker::get() const
{
    return _entry->text().trimmed();
}

void FilePicker::set(const QString &text)
{
    _entry->setText(text);
}

void FilePicker::set_filetypes(const FileTypes &filetypes)
{
    _filetypes = filetypes.isEmpty() ? ALL_FILES : filetypes;
}

void FilePicker::_browse()
{
    QString chosen;
    if (_kdialog_available()) {
        chosen = _browse_kdialog(_mode, _filetypes);
    } else {
        const QString filters = dialog_name_filters(_filetypes);
        switch (_mode) {
        case ChooserMode::Folder:
            chosen = QFileDialog::getExistingDirectory(this);
            break;
        case ChooserMode::Save:
            chosen = QFileDialog::getSaveFileName(this, {}, {}, filters);
            break;
        case ChooserMode::File:
        case ChooserMode::Files:
            chosen = QFileDialog::getOpenFileName(this, {}, {}, filters);
            break;
        }
    }
    if (!chosen.isEmpty())
        set(chosen);
}

// ---- LabelledRow ---------------------------------------------------------------------------

LabelledRow::LabelledRow(QWidget *parent, const QString &label, int label_width)
    : QFrame(parent)
{
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _label = column_label(this, label, label_width);
    _layout->addWidget(_label);
    _layout->addSpacing(4);
    if (!label.trimmed().isEmpty())
        _naming = _label;
}

void LabelledRow::_add(QWidget *widget, int stretch)
{
    _layout->addWidget(widget, stretch);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (!label->text().trimmed().isEmpty())
            _naming = label;
        return;
    }
    // A button is read by its own text; it still ends what the label before it could name.
    if (_naming && !qobject_cast<QAbstractButton *>(widget))
        _naming->setBuddy(widget);
    _naming = nullptr;
}

void LabelledRow::gap(int px)
{
    _layout->addSpacing(px);
}

void LabelledRow::stretch()
{
    _layout->addStretch(1);
}

// ---- LogPanel ------------------------------------------------------------------------------

namespace {
// Asks for room for a number of text lines, as the log's height is given in lines.
class LogText : public QPlainTextEdit
{
public:
    LogText(QWidget *parent, int lines)
        : QPlainTextEdit(parent)
        , _lines(lines)
    {}

    QSize sizeHint() const override
    {
        const int margins = 2 * int(document()->documentMargin()) + 2 * frameWidth();
        return {QPlainTextEdit::sizeHint().width(), _lines * fontMetrics().lineSpacing() + margins};
    }

private:
    int _lines;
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

    _text = new LogText(this, height);
    QFont font(QStringLiteral("Courier New"), 9);
    font.setStyleHint(QFont::TypeWriter);
    _text->setFont(font);
    _text->setReadOnly(true);
    _text->setFrameShape(QFrame::NoFrame);
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _text->setUndoRedoEnabled(false);
    _text->setAccessibleName(QStringLiteral("Output log"));
    layout->addWidget(_text);
}

void LogPanel::append(const QString &text)
{
    _pending += text;
    _pending += u'\n';
    if (!_flush_posted) {
        _flush_posted = true;
        QTimer::singleShot(0, this, [this] {
            _flush_posted = false;
            _flush(FLUSH_CHARS);
        });
    }
}

void LogPanel::clear()
{
    _pending.clear();
    _text->clear();
}

QString LogPanel::text()
{
    _flush(_pending.size());
    return _text->toPlainText();
}

void LogPanel::_flush(qsizetype limit)
{
    if (_pending.isEmpty())
        return;
    qsizetype take = _pending.size();
    if (take > limit) {
        // Cut after a line break so a character is never split; a single huge line goes whole.
        const qsizetype cut = _pending.lastIndexOf(u'\n', limit - 1);
        take = cut >= 0 ? cut + 1 : _pending.indexOf(u'\n') + 1;
    }
    QTextCursor cursor(_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(_pending.first(take));
    _pending.remove(0, take);

    QScrollBar *bar = _text->verticalScrollBar();
    bar->setValue(bar->maximum());

    if (!_pending.isEmpty() && !_flush_posted) {
        _flush_posted = true;
        QTimer::singleShot(0, this, [this] {
            _flush_posted = false;
            _flush(FLUSH_CHARS);
        });
    }
}

// ---- Tooltip -------------------------------------------------------------------------------

Tooltip::Tooltip(QWidget *widget, const QString &text)
    : QObject(widget)
    , _widget(widget)
    , _text(text)
{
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
    for (QWidget *target : std::as_const(described))
        target->setAccessibleDescription(text);
}

Tooltip::~Tooltip()
{
    _hide();
}

bool Tooltip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _widget) {
        switch (event->type()) {
        case QEvent::Enter:
            _show();
            break;
        case QEvent::Leave:
        case QEvent::Hide: // a tab switched away from under the pointer sends no Leave
            _hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Tooltip::_show()
{
    if (_tip)
        return;
    _tip = new QLabel(_text, _widget, Qt::ToolTip | Qt::FramelessWindowHint);
    _tip->setAttribute(Qt::WA_ShowWithoutActivating);
    _tip->setFont(ui_font(9));
    set_colours(_tip, QStringLiteral("#2a2a3e"), QStringLiteral("#e8e8f0"));
    _tip->setAutoFillBackground(true);
    // 8 px of space left and right, 5 px above and below, inside a flat 1 px border.
    _tip->setContentsMargins(9, 6, 9, 6);
    _tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _tip->setWordWrap(true);
    // Lines wrap at 320 px; a shorter text keeps its own width (+1: sub-pixel rounding).
    const QMargins margins = _tip->contentsMargins();
    const QRect text = _tip->fontMetrics().boundingRect(QRect(0, 0, 320, 100000),
                                                        Qt::TextWordWrap,
                                                        _text);
    const int width = text.width() + 1 + margins.left() + margins.right();
    _tip->setFixedSize(width, _tip->heightForWidth(width));
    _tip->move(_widget->mapToGlobal(QPoint(0, 0)) + QPoint(20, _widget->height() + 4));
    _tip->show();
}

void Tooltip::_hide()
{
    delete _tip;
}

// ---- BusyBar -------------------------------------------------------------------------------

BusyBar::BusyBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    setRange(0, 1);
    setValue(0);
}

void BusyBar::start()
{
    // While busy every pixel is painted here, so nothing beneath needs repainting first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    _timer.start();
    _frames.start(FRAME_MS, this);
    update();
}

void BusyBar::stop()
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _timer.invalidate();
    _frames.stop();
    update();
}

void BusyBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == _frames.timerId())
        update();
    else
        QProgressBar::timerEvent(event);
}

void BusyBar::paintEvent(QPaintEvent *event)
{
    if (!is_busy()) {
        QProgressBar::paintEvent(event); // the empty trough in the style's own look
        return;
    }
    // Painted plainly while busy: a frame of this is repainted 25 times a second.
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    // Steps of 1 % of the trough, to and fro over the part that the block leaves free.
    const QRect trough = rect().adjusted(2, 2, -2, -2);
    const int block = std::max(8, trough.width() / 5);
    const int travel = trough.width() - block;
    const qint64 step = (_timer.elapsed() / STEP_MS) % 200;
    const int at = int((step <= 100 ? step : 200 - step) * travel / 100);
    painter.fillRect(QRect(trough.left() + at, trough.top(), block, trough.height()),
                     palette().color(QPalette::Highlight));
}

// ---- colours and fonts ---------------------------------------------------------------------

void set_colours(QWidget *widget, const QString &window, const QString &text)
{
    QPalette palette = widget->palette();
    if (!window.isEmpty())
        palette.setColor(QPalette::Window, QColor(window));
    if (!text.isEmpty())
        palette.setColor(QPalette::WindowText, QColor(text));
    widget->setPalette(palette);
}

QFont ui_font(int point_size, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"), point_size);
    font.setBold(bold);
    return font;
}

// ---- separator_row -------------------------------------------------------------------------

QWidget *separator_row(QWidget *parent, const QString &colour)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    set_colours(line, {}, colour);
    layout->addWidget(line);
    return holder;
}

// ---- SectionLabel --------------------------------------------------------------------------

SectionLabel::SectionLabel(QWidget *parent, const QString &text)
    : QLabel(QStringLiteral("  ") + text, parent)
{
    setFont(ui_font(10, true));
}

// ---- Multi-file chooser --------------------------------------------------------------------

QStringList browse_multi_files(QWidget *parent_widget,
                               const FileTypes &filetypes,
                               const QString &title)
{
    if (_kdialog_available()) {
        const QString answer = _browse_kdialog(ChooserMode::Files, filetypes);
        QStringList paths;
        for (const QString &line : answer.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
            if (!line.trimmed().isEmpty())
                paths << line;
        }
        return paths;
    }
    return QFileDialog::getOpenFileNames(parent_widget, title, {}, dialog_name_filters(filetypes));
}

// ---- Message boxes -------------------------------------------------------------------------

static BoxHook &box_hook()
{
    static BoxHook hook;
    return hook;
}

void set_message_box_hook(BoxHook hook)
{
    box_hook() = std::move(hook);
}

bool message_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text)
{
    if (box_hook())
        return box_hook()(kind, title, text);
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
        , _tab(tab)
        , _take(std::move(take))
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
            if (!_fields_closed) {
                for (QWidget *child : _tab->findChildren<QWidget *>())
                    child->setAcceptDrops(false);
                _fields_closed = true;
            }
            return false;
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            if (enter->mimeData()->hasUrls() || enter->mimeData()->hasText())
                enter->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            _take(drop->mimeData()->urls());
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWidget *_tab;
    std::function<void(const QList<QUrl> &)> _take;
    bool _fields_closed = false;
};

} // namespace

void accept_file_drops(QWidget *tab, std::function<void(const QList<QUrl> &)> take)
{
    new FileDrops(tab, std::move(take));
}

QString drop_refused_line(const QStringList &names)
{
    return QStringLiteral("⚠  Not taken here: %1").arg(names.join(QStringLiteral(", ")));
}
