/*
 * Turns ffmpeg's output lines into a share done, a smoothed time left and the texts that show
 * them. FfmpegProgress::feed gets each line with the elapsed seconds: the first Duration line sets
 * the total, and later progress lines give the position, whose share of the total goes on to the
 * job's EtaEstimator. The getters only read that state, so they give nothing until feed or the
 * constructor has supplied a length. The text functions stand apart and work from plain numbers.
 */
#include "progress.h"

#include "disk_space.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Expects a match whose first three groups are hours, minutes and seconds, the order both patterns
// below keep. Minutes or seconds of 60 and more make the whole clock invalid, while hours have no
// such limit: 01:02:03.5 gives 3600 + 120 + 3.5 = 3723.5.
std::optional<double> clockSeconds(const QRegularExpressionMatch &match)
{
    bool okH = false;
    bool okM = false;
    bool okS = false;
    const double hours = match.captured(1).toDouble(&okH);
    const double minutes = match.captured(2).toDouble(&okM);
    const double seconds = match.captured(3).toDouble(&okS);
    if (!okH || !okM || !okS || minutes >= 60 || seconds >= 60)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

} // namespace

std::optional<double> ffmpegDuration(const QString &line)
{
    // Static, so the pattern is compiled once and not for each output line. The seconds must be
    // followed by a comma or the end of the line, so a clock with anything else stuck to it gives
    // nothing.
    static const QRegularExpression DURATION(
        QStringLiteral(R"(^\s*Duration: (\d{1,6}):(\d\d):(\d\d(?:\.\d+)?)(?:,|$))"));
    const QRegularExpressionMatch match = DURATION.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return clockSeconds(match);
}

std::optional<double> ffmpegTime(const QString &line)
{
    // Only ffmpeg's own progress lines count: a file name or a tag that holds "time=" must
    // never move the bar.
    static const QRegularExpression PROGRESS(QStringLiteral(
        R"(^\s*(?:frame|L?size)=.*\stime=(\d{1,6}):(\d\d):(\d\d(?:\.\d+)?)(?:\s|$))"));
    // The greedy part before "time=" makes the last fitting one on the line count, and the space
    // required in front of it keeps out longer words that end in "time=".
    const QRegularExpressionMatch match = PROGRESS.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return clockSeconds(match);
}

QString clockText(double seconds)
{
    // NaN, infinity and negative input all become 0, so the cast never sees a value without an
    // integer form. 41.2 becomes 42 and shows as "0:42"; 3723 splits into 1, 62 % 60 = 2 and 3, so
    // "1:02:03".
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
    // Rounded down, so 0.999 shows 99 % and 100 % appears only for a fraction of 1 or more.
    if (fraction)
        parts << QStringLiteral("%1 %").arg(int(std::floor(std::clamp(*fraction, 0.0, 1.0) * 100)));
    if (remaining)
        parts << QStringLiteral("%1 left").arg(clockText(*remaining));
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
        // Rounded before the sign is chosen, so a change below half a percent reads ±0 rather than
        // −0 or +0. From 30.5 to 14.2 MB is −16.3 / 30.5, about −53 %. With an empty source there
        // is nothing to divide by and the bracket is left out.
        const auto percent = qRound64(100.0 * double(bytesOut - bytesIn) / double(bytesIn));
        change = percent < 0   ? QStringLiteral("−%1 %").arg(-percent)
                 : percent > 0 ? QStringLiteral("+%1 %").arg(percent)
                               : QStringLiteral("±0 %");
        change = QStringLiteral("  (") + change + u')';
    }
    return QStringLiteral("     → ") + outputName + QStringLiteral(" · ")
           + sizesText(bytesIn, bytesOut) + change;
}

QString outcomeText(int done, int failed, int skipped, qint64 bytesIn, qint64 bytesOut)
{
    QString text = skipped > 0 ? QStringLiteral("%1 done, %2 skipped").arg(done).arg(skipped)
                   : done == 1 ? QStringLiteral("1 file done")
                               : QStringLiteral("%1 files done").arg(done);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (done > 0 && bytesIn > 0)
        text += QStringLiteral(" · ") + sizesText(bytesIn, bytesOut);
    return text;
}

// ---- EtaEstimator --------------------------------------------------------------------------

void EtaEstimator::add(double fraction, double elapsed)
{
    if (!std::isfinite(fraction) || !std::isfinite(elapsed) || elapsed <= 0)
        return;
    // Readings are expected in order of time: the window below drops old ones from the front only.
    fraction = std::clamp(fraction, 0.0, 1.0);
    // With readings at 0, 5, 9 and 14 s the window starts at 6 s: the one at 0 goes because 5 is
    // also old enough, and 5 stays because 9 is not.
    m_points.append({elapsed, fraction});
    // Keep one reading from before the window, so the window always spans its full length.
    while (m_points.size() > 2 && m_points.at(1).first <= elapsed - WINDOW_S)
        m_points.removeFirst();
    // A zero reading stays as a base for later rates, but its own rate would be zero and the
    // division below would give infinity.
    if (fraction <= 0)
        return;

    // The recent rate once the window holds a few seconds of work; until then the rate since
    // the start, which is all there is.
    const auto &[first_at, first_done] = m_points.first();
    // With 0.5 done at 20 s and 0.1 at 12 s, the recent rate is 0.4 / 8 = 0.05 and 10 s are left;
    // the rate since the start, 0.025, would say 20 s. Without progress inside the window the
    // overall rate stays, as the recent one would be zero or negative.
    double rate = fraction / elapsed;
    if (elapsed - first_at >= 2.0 && fraction > first_done)
        rate = (fraction - first_done) / (elapsed - first_at);
    const double raw = (1.0 - fraction) / rate;

    if (!m_smoothed) {
        m_smoothed = raw;
    } else {
        // Blend the new reading into the countdown of the old estimate.
        const double predicted = std::max(0.0, *m_smoothed - (elapsed - m_smoothedAt));
        // An estimate of 30 s made 2 s ago predicts 28; a raw reading of 38 moves it by 0.3 × 10
        // to 31, not all the way.
        m_smoothed = predicted + 0.3 * (raw - predicted);
    }
    m_smoothedAt = elapsed;
}

std::optional<double> EtaEstimator::remaining(double elapsed) const
{
    if (!m_smoothed || elapsed < WARM_UP_S)
        return std::nullopt;
    // The inner limit keeps a time before the last reading from adding to the estimate; the outer
    // one stops the countdown at zero.
    return std::max(0.0, *m_smoothed - std::max(0.0, elapsed - m_smoothedAt));
}

// ---- FfmpegProgress ------------------------------------------------------------------------

FfmpegProgress::FfmpegProgress(std::optional<double> length, double start)
    : m_total(length && *length > 0 ? length : std::nullopt)
    , m_length(m_total)
    , m_start(start)
{}

void FfmpegProgress::feed(const QString &line, double elapsed)
{
    if (!m_inputSeen && line.trimmed().startsWith(QStringLiteral("Duration:"))) {
        // Only the first input's length counts.
        m_inputSeen = true;
        if (const std::optional<double> duration = ffmpegDuration(line)) {
            // With a 60 s input, a start at 50 and a trim of 20, only 10 s are readable and the
            // total becomes 10. A start at or past the end leaves no total, and so no fraction.
            const double readable = *duration - m_start;
            if (m_length)
                m_total = std::min(*m_length, readable);
            else
                m_total = readable;
            if (*m_total <= 0)
                m_total.reset();
        }
        return;
    }
    const std::optional<double> time = ffmpegTime(line);
    if (!time)
        return;
    m_done = *time;
    if (!m_total)
        return;
    // Well past the end means the length was wrong: better no estimate than a false one.
    if (m_done > *m_total * 1.05 + 1.0)
        m_overrun = true;
    // For a total of 100 s the limit is 106. An overrun is never taken back, so the estimate stays
    // hidden for the rest of the job; smaller excesses count as fully done.
    if (!m_overrun)
        m_eta.add(std::min(m_done / *m_total, 1.0), elapsed);
}

std::optional<double> FfmpegProgress::fraction() const
{
    if (!m_total || m_overrun)
        return std::nullopt;
    // The cap is for display only: the estimator is fed shares up to 1, so the time left can still
    // reach zero.
    return std::min(m_done / *m_total, 0.99);
}

std::optional<double> FfmpegProgress::remaining(double elapsed) const
{
    if (!m_total || m_overrun)
        return std::nullopt;
    return m_eta.remaining(elapsed);
}
