#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// A timer that wants to fire every millisecond: the longest gap between two of its firings is
// the longest the window went without a turn of the event loop. Work done between start() and
// stop() by the caller itself, outside the event loop, counts as one gap too.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_maxGapNs = 0;
        m_sinceTick.start();
        m_ticker.start(1);
    }

    // The gap up to now counts as well.
    void stop()
    {
        tick();
        m_ticker.stop();
    }

    double maxStallMs() const { return m_maxGapNs / 1e6; }

private:
    void tick()
    {
        m_maxGapNs = std::max(m_maxGapNs, m_sinceTick.nsecsElapsed());
        m_sinceTick.restart();
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_maxGapNs = 0;
};
