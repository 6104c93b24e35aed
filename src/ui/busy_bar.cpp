#include "busy_bar.h"

#include <QPainter>
#include <QTimerEvent>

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
    m_timer.start();
    m_frames.start(FRAME_MS, this);
    update();
}

void BusyBar::stop()
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_timer.invalidate();
    m_frames.stop();
    update();
}

void BusyBar::timerEvent(QTimerEvent *event)
{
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
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    // Steps of 1 % of the trough, to and fro over the part that the block leaves free.
    const QRect trough = rect().adjusted(2, 2, -2, -2);
    const int block = std::max(8, trough.width() / 5);
    const int travel = trough.width() - block;
    const qint64 step = (m_timer.elapsed() / STEP_MS) % 200;
    const int at = int((step <= 100 ? step : 200 - step) * travel / 100);
    painter.fillRect(QRect(trough.left() + at, trough.top(), block, trough.height()),
                     palette().color(QPalette::Highlight));
}
