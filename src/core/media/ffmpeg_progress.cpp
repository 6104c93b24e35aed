// ffmpeg's Duration and progress lines, read into a job's progress.
#include "ffmpeg_progress.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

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
    const QRegularExpressionMatch match = PROGRESS.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return clockSeconds(match);
}

FfmpegProgress::FfmpegProgress(std::optional<double> length, double start)
    : m_total(length && *length > 0 ? length : std::nullopt)
    , m_length(m_total)
    , m_start(start)
{}

FfmpegProgress FfmpegProgress::ofOutputLength(double length)
{
    FfmpegProgress progress;
    if (length > 0)
        progress.m_total = length;
    progress.m_inputSeen = true;
    return progress;
}

void FfmpegProgress::feed(const QString &line, double elapsed)
{
    if (!m_inputSeen && line.trimmed().startsWith(QStringLiteral("Duration:"))) {
        // Only the first input's length counts.
        m_inputSeen = true;
        if (const std::optional<double> duration = ffmpegDuration(line)) {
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
    if (!m_encoderStarted) {
        // The progress lines count what went into the encoders. One with a look-ahead (x264)
        // takes in frames before it gives any out ("q=0.0"), while the sound runs on, and gives
        // those out after the input has ended: the end comes that much after the last line.
        static const QRegularExpression QUALITY(QStringLiteral(R"(\sq=(-?\d+(?:\.\d+)?)\s)"));
        const QRegularExpressionMatch quality = QUALITY.match(line);
        if (quality.hasMatch() && quality.captured(1).toDouble() == 0)
            m_takenBeforeOutput = m_done;
        else if (quality.hasMatch())
            m_encoderStarted = true;
    }
    if (!m_total)
        return;
    // Well past the end means the length was wrong: better no estimate than a false one.
    if (m_done > *m_total * 1.05 + 1.0)
        m_overrun = true;
    if (m_overrun)
        return;
    if (m_encoderStarted)
        m_eta.setTail(LOOK_AHEAD_EMPTYING * m_takenBeforeOutput / *m_total);
    m_eta.add(std::min(m_done / *m_total, 1.0), elapsed);
}

std::optional<double> FfmpegProgress::fraction() const
{
    if (!m_total || m_overrun)
        return std::nullopt;
    return std::min(m_done / *m_total, 0.99);
}

std::optional<double> FfmpegProgress::remaining(double elapsed) const
{
    if (!m_total || m_overrun)
        return std::nullopt;
    return m_eta.remaining(elapsed);
}

std::optional<double> FfmpegProgress::pace() const
{
    if (!m_total || m_overrun)
        return std::nullopt;
    return m_eta.pace();
}
