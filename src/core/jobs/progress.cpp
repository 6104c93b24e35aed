// The time left, the whole batch's figure, and the texts beside the bar.
#include "progress.h"

#include "core/files/disk_space.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

QString clockText(double seconds)
{
    const qint64 total = std::isfinite(seconds) && seconds > 0 ? qint64(std::ceil(seconds)) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 secs = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

QString progressText(int file,
                     int files,
                     std::optional<double> fraction,
                     std::optional<double> remaining)
{
    QStringList parts;
    if (files > 1)
        parts << QStringLiteral("file %1 of %2").arg(file).arg(files);
    if (fraction)
        parts << QStringLiteral("%1 %").arg(int(std::floor(std::clamp(*fraction, 0.0, 1.0) * 100)));
    // To the nearest second, which is off by less than rounding up would be; never "0:00".
    if (remaining)
        parts << QStringLiteral("%1 left").arg(clockText(std::max(1.0, std::round(*remaining))));
    return parts.join(QStringLiteral(" · "));
}

static QString sizesText(qint64 bytesIn, qint64 bytesOut)
{
    return sizeText(bytesIn, 100) + QStringLiteral(" → ") + sizeText(bytesOut, 100);
}

QString sizesLine(const QString &outputName, qint64 bytesIn, qint64 bytesOut)
{
    QString change;
    if (bytesIn > 0) {
        const auto percent = qRound64(100.0 * double(bytesOut - bytesIn) / double(bytesIn));
        change = percent < 0   ? QStringLiteral("−%1 %").arg(-percent)
                 : percent > 0 ? QStringLiteral("+%1 %").arg(percent)
                               : QStringLiteral("±0 %");
        change = QStringLiteral("  (") + change + u')';
    }
    return QStringLiteral("     → ") + outputName + QStringLiteral(" · ")
           + sizesText(bytesIn, bytesOut) + change;
}

QString outcomeText(int done, int failed, int skipped, qint64 bytesIn, qint64 bytesOut, int stopped)
{
    QString text = skipped > 0 ? QStringLiteral("%1 done, %2 skipped").arg(done).arg(skipped)
                   : done == 1 ? QStringLiteral("1 file done")
                               : QStringLiteral("%1 files done").arg(done);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (stopped > 0)
        text += QStringLiteral(", %1 stopped").arg(stopped);
    if (done > 0 && bytesIn > 0)
        text += QStringLiteral(" · ") + sizesText(bytesIn, bytesOut);
    return text;
}

// ---- EtaEstimator --------------------------------------------------------------------------

const EtaEstimator::Reading *EtaEstimator::readingAt(double at) const
{
    for (qsizetype i = m_readings.size() - 1; i >= 0; --i) {
        if (m_readings.at(i).at <= at)
            return &m_readings.at(i);
    }
    return nullptr;
}

std::optional<double> EtaEstimator::rateSince(double since) const
{
    const Reading *from = readingAt(since);
    const Reading &last = m_readings.last();
    if (!from || from->at >= last.at)
        return std::nullopt;
    return std::max(0.0, last.done - from->done) / (last.at - from->at);
}

std::optional<double> EtaEstimator::fittedRate(double since) const
{
    // The slope of the line through the readings: uneven steps (a slow scene, then a fast one)
    // move it far less than they move the rate between the first and the last.
    const Reading *from = readingAt(since);
    double n = 0;
    double sumT = 0;
    double sumD = 0;
    for (const Reading &reading : m_readings) {
        if (from && reading.at < from->at)
            continue;
        n += 1;
        sumT += reading.at;
        sumD += reading.done;
    }
    if (n < 2)
        return std::nullopt;
    double sxx = 0;
    double sxy = 0;
    for (const Reading &reading : m_readings) {
        if (from && reading.at < from->at)
            continue;
        sxx += (reading.at - sumT / n) * (reading.at - sumT / n);
        sxy += (reading.at - sumT / n) * (reading.done - sumD / n);
    }
    return sxx > 0 ? std::optional(sxy / sxx) : std::nullopt;
}

void EtaEstimator::add(double fraction, double elapsed)
{
    if (!std::isfinite(fraction) || !std::isfinite(elapsed) || elapsed <= 0)
        return;
    if (!m_readings.isEmpty() && elapsed <= m_readings.last().at)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // At the start nothing was done: the first rates count the time before the first line.
    if (m_readings.isEmpty())
        m_readings.append({0, 0, std::nullopt});
    m_readings.append({elapsed, fraction, std::nullopt});
    m_readings.last().rate = fittedRate(elapsed - RATE_WINDOW_S);
    // Keep what the rates ahead need, and one reading from before that.
    const double keep = elapsed - std::max(SPAN_S, STEADY_S) - RATE_WINDOW_S;
    while (m_readings.size() > 2 && m_readings.at(1).at <= keep)
        m_readings.removeFirst();

    if (m_settled) {
        const std::optional<double> quick = rateSince(elapsed - QUICK_WINDOW_S);
        if (quick && std::abs(*quick - m_rate) > DEPARTURE * m_rate)
            m_settled = false;
    }
    bool fresh = false;
    if (!m_settled) {
        // The rates of the readings over the last STEADY_S, and of the one before them, agree.
        double low = std::numeric_limits<double>::infinity();
        double high = 0;
        bool spans = false;
        for (qsizetype i = m_readings.size() - 1; i >= 0 && !spans; --i) {
            const Reading &reading = m_readings.at(i);
            if (!reading.rate || *reading.rate <= 0)
                break;
            low = std::min(low, *reading.rate);
            high = std::max(high, *reading.rate);
            m_settledFrom = reading.at - RATE_WINDOW_S;
            spans = reading.at <= elapsed - STEADY_S;
        }
        if (!spans || high > low * (1 + AGREEMENT) || fraction < MIN_FRACTION)
            return;
        m_settled = true;
        fresh = true;
    }

    const std::optional<double> rate = fittedRate(std::max(m_settledFrom, elapsed - SPAN_S));
    if (!rate || *rate <= 0) {
        m_settled = false;
        return;
    }
    m_rate = *rate;
    const double raw = (1.0 - fraction + m_tail) / m_rate;
    if (fresh) {
        m_smoothed = raw;
    } else {
        // Blend the new reading into the countdown of the old estimate.
        const double predicted = std::max(0.0, m_smoothed - (elapsed - m_smoothedAt));
        m_smoothed = predicted + 0.3 * (raw - predicted);
    }
    m_smoothedAt = elapsed;
}

void EtaEstimator::setTail(double share)
{
    if (std::isfinite(share))
        m_tail = std::clamp(share, 0.0, 1.0);
}

std::optional<double> EtaEstimator::remaining(double elapsed) const
{
    if (!m_settled)
        return std::nullopt;
    return std::max(0.0, m_smoothed - std::max(0.0, elapsed - m_smoothedAt));
}

std::optional<double> EtaEstimator::pace() const
{
    return m_settled ? std::optional(m_rate) : std::nullopt;
}

// ---- batchFigure ---------------------------------------------------------------------------

namespace {

// How long a job takes: its length at the batch's pace, plus the time each job takes besides.
struct Pace
{
    double mediaPerSecond = 0;
    double overhead = 0;
    double jobTime(double length) const { return overhead + length / mediaPerSecond; }
};

std::optional<Pace> batchPace(const QList<BatchItem> &items)
{
    using State = BatchItem::State;
    const auto measured = [](const BatchItem &item) {
        return item.pace && *item.pace > 0 && item.length && *item.length > 0;
    };
    std::optional<Pace> pace;
    // The newest pace: that of the job running last in order, else of the last that ended.
    for (const State state : {State::Running, State::Ended}) {
        for (qsizetype i = items.size() - 1; i >= 0 && !pace; --i) {
            const BatchItem &item = items.at(i);
            if (item.state == state && measured(item))
                pace = Pace{*item.length * *item.pace, 0};
        }
    }
    if (!pace) {
        // Jobs that tell their time left but no pace (a size limit's passes): all of a job's
        // time counts as its work; the running job's, else that of the last that ended.
        for (qsizetype i = items.size() - 1; i >= 0 && !pace; --i) {
            const BatchItem &item = items.at(i);
            if (item.state == State::Running && item.remaining && item.length && *item.length > 0)
                pace = Pace{*item.length / (item.elapsed + *item.remaining), 0};
        }
        for (qsizetype i = items.size() - 1; i >= 0 && !pace; --i) {
            const BatchItem &item = items.at(i);
            if (item.state == State::Ended && item.elapsed > 0 && item.length && *item.length > 0)
                pace = Pace{*item.length / item.elapsed, 0};
        }
        return pace && std::isfinite(pace->mediaPerSecond) && pace->mediaPerSecond > 0
                   ? pace
                   : std::nullopt;
    }
    // What a job takes besides its work: the ended jobs' time beyond it, else the time that
    // the one running spent before its pace settled.
    double spare = 0;
    int ended = 0;
    for (const BatchItem &item : items) {
        if (item.state == State::Ended && measured(item) && item.elapsed > 0) {
            spare += std::max(0.0, item.elapsed - 1.0 / *item.pace);
            ++ended;
        }
    }
    if (ended > 0) {
        pace->overhead = spare / ended;
    } else {
        for (const BatchItem &item : items) {
            if (item.state == State::Running && measured(item) && item.remaining)
                pace->overhead = std::max(0.0, item.elapsed + *item.remaining - 1.0 / *item.pace);
        }
    }
    return pace;
}

} // namespace

std::optional<BatchFigure> batchFigure(const QList<BatchItem> &items, int parallel)
{
    using State = BatchItem::State;
    double total = 0;
    double done = 0;
    for (const BatchItem &item : items) {
        if (item.state != State::Ended && !item.length)
            return std::nullopt;
        // A job running on a source thought to take no time can't be counted.
        if (item.state == State::Running && *item.length <= 0)
            return std::nullopt;
        const double length = item.length.value_or(0);
        total += length;
        if (item.state == State::Ended)
            done += length;
        else if (item.state == State::Running)
            done += length * std::clamp(item.fraction.value_or(0), 0.0, 1.0);
    }
    if (total <= 0)
        return std::nullopt;
    BatchFigure figure{std::min(done / total, 1.0), std::nullopt};
    const std::optional<Pace> pace = batchPace(items);
    if (!pace)
        return figure;

    // A running job's own time left ends with its work; the tail after it is that of the jobs
    // that have ended.
    double tails = 0;
    int ended = 0;
    for (const BatchItem &item : items) {
        if (item.state == State::Ended && item.progressedAt > 0
            && item.elapsed >= item.progressedAt) {
            tails += item.elapsed - item.progressedAt;
            ++ended;
        }
    }
    const double tail = ended > 0 ? tails / ended : 0;

    // The jobs running hold the first places; each waiting source goes, in order, to the place
    // that frees first, and the batch ends when the last place does.
    QList<double> places;
    for (const BatchItem &item : items) {
        if (item.state != State::Running)
            continue;
        if (item.remaining) {
            places << *item.remaining + tail;
        } else {
            // Before its own pace has settled: the batch's, counted from its start.
            const double work = *item.length
                                * (1 - std::clamp(item.fraction.value_or(0), 0.0, 1.0));
            places << std::max(pace->jobTime(*item.length) - item.elapsed,
                               work / pace->mediaPerSecond);
        }
    }
    while (places.size() < std::max(1, parallel))
        places << 0;
    for (const BatchItem &item : items) {
        if (item.state != State::Waiting || *item.length <= 0)
            continue;
        double &first = *std::min_element(places.begin(), places.end());
        first += pace->jobTime(*item.length);
    }
    figure.remaining = *std::max_element(places.begin(), places.end());
    return figure;
}
