#include "tooltip.h"

#include "form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

// ---- Tooltip -------------------------------------------------------------------------------

Tooltip::Tooltip(QWidget *widget, const QString &text)
    : QObject(widget)
    , m_widget(widget)
    , m_text(text)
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
    hide();
}

bool Tooltip::eventFilter(QObject *watched, QEvent *event)
{
    if (m_tip && endsTip(watched, event)) {
        hide();
        return QObject::eventFilter(watched, event);
    }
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
    return QObject::eventFilter(watched, event);
}

bool Tooltip::endsTip(QObject *watched, QEvent *event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationDeactivate:
        return true;
    case QEvent::MouseMove: {
        // Over another widget of the program: the pointer has left, whatever Leave said.
        const auto *move = static_cast<QMouseEvent *>(event);
        const QPoint at = m_widget->mapFromGlobal(move->globalPosition().toPoint());
        return !m_widget->rect().contains(at);
    }
    case QEvent::Show: {
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && widget->windowType() == Qt::Popup;
    }
    case QEvent::Leave:
        // The pointer left the window altogether.
        return watched == m_widget->window();
    default:
        return false;
    }
}

void Tooltip::show()
{
    if (m_tip)
        return;
    // Neither a click nor the keyboard goes to the tip: they belong to what lies beneath.
    m_tip = new QLabel(m_text,
                       m_widget,
                       Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                           | Qt::WindowDoesNotAcceptFocus);
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tip->setFocusPolicy(Qt::NoFocus);
    m_tip->setFont(uiFont(9));
    setColours(m_tip, QStringLiteral("#2a2a3e"), QStringLiteral("#e8e8f0"));
    m_tip->setAutoFillBackground(true);
    // 8 px of space left and right, 5 px above and below, inside a flat 1 px border.
    m_tip->setContentsMargins(9, 6, 9, 6);
    m_tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tip->setWordWrap(true);
    // Lines wrap at 320 px; a shorter text keeps its own width (+1: sub-pixel rounding).
    const QMargins margins = m_tip->contentsMargins();
    const QRect text = m_tip->fontMetrics().boundingRect(QRect(0, 0, 320, 100000),
                                                         Qt::TextWordWrap,
                                                         m_text);
    const int width = text.width() + 1 + margins.left() + margins.right();
    m_tip->setFixedSize(width, m_tip->heightForWidth(width));
    m_tip->move(m_widget->mapToGlobal(QPoint(0, 0)) + QPoint(20, m_widget->height() + 4));
    m_tip->show();
    // Watches the whole program while the tip is up, for whatever ends it.
    qApp->installEventFilter(this);
}

void Tooltip::hide()
{
    if (m_tip)
        qApp->removeEventFilter(this);
    delete m_tip;
}
