#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QProgressBar>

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
