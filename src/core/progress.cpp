#include "progress.h"

#include <QRegularExpression>
#include <QStringList>

#include <QStringList>
#include <algorithm>

#include <cmath>

namespace {

std::optional<double> clock_seconds(const QRegularExpressionMatch &match)
{
    bool ok_h = false;
    bool ok_m = false;
    bool ok_s = false;
    const double hours = match.captured(1).toDouble(&ok_h);
    const double minutes = match.captured(2).toDouble(&ok_m);
    const double seconds = match.captured(3).toDouble(&ok_s);
    if (!ok_h || !ok_m || !ok_s || minutes >= 60 || seconds >= 60)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

} // namespace

std::optional<double> ffmpeg_duration(const QString &line)
{
    static const QRegularExpression DURATION(
        QStringLiteral(R"(^\s*Duration: (\d{1,6}):(\d\d):(\d\d(?:\.\d+)?)(?:,|$))"));
    const QRegularExpressionMatch match = DURATION.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return clock_seconds(match);
}

std::optional<double> ffmpeg_time(const QString &line)
{
    // Only ffmpeg's own progress lines count: a file name or a tag that holds "time=" must
    // never move the bar.
    static const QRegularExpression PROGRESS(QStringLiteral(
        R"(^\s*(?:frame|L?size)=.*\stime=(\d{1,6}):(\d\d):(\d\d(?:\.\d+)?)(?:\s|$))"));
    const QRegularExpressionMatch match = PROGRESS.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return clock_seconds(match);
}

QString clock_text(double seconds)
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

QString progress_text(int file,
                      int files,
                      std::optional<double> fraction,
                      std::optional<double> remaining)
{
    QStringList parts;
    if (files > 1)
        parts << QStringLiteral("file %1 of %2").arg(file).arg(files);
    if (fraction)
        parts << QStringLiteral("%1 %").arg(int(std::floor(std::clamp(*fraction, 0.0, 1.0) * 100)));
    if (remaining)
        parts << QStringLiteral("%1 left").arg(clock_text(*remaining));
    return parts.join(QStringLiteral(" · "));
}

QString outcome_text(int done, int failed)
{
    QString text = done == 1 ? QStringLiteral("1 file done")
                             : QStringLiteral("%1 files done").arg(done);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text;
}

// ---- EtaEstimator --------------------------------------------------------------------------

void EtaEstimator::add(double fraction, double elapsed)
{
    if (!std::isfinite(fraction) || !std::isfinite(elapsed) || elapsed <= 0)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    _points.append({elapsed, fraction});
    // Keep one reading from before the window, so the window always spans its full length.
    while (_points.size() > 2 && _points.at(1).first <= elapsed - WINDOW_S)
        _points.removeFirst();
    if (fraction <= 0)
        return;

    // The recent rate once the window holds a few seconds of work; until then the rate since
    // the start, which is all there is.
    const auto &[first_at, first_done] = _points.first();
    double rate = fraction / elapsed;
    if (elapsed - first_at >= 2.0 && fraction > first_done)
        rate = (fraction - first_done) / (elapsed - first_at);
    const double raw = (1.0 - fraction) / rate;

    if (!_smoothed) {
        _smoothed = raw;
    } else {
        // Blend the new reading into the countdown of the old estimate.
        const double predicted = std::max(0.0, *_smoothed - (elapsed - _smoothed_at));
        _smoothed = predicted + 0.3 * (raw - predicted);
    }
    _smoothed_at = elapsed;
}

std::optional<double> EtaEstimator::remaining(double elapsed) const
{
    if (!_smoothed || elapsed < WARM_UP_S)
        return std::nullopt;
    return std::max(0.0, *_smoothed - std::max(0.0, elapsed - _smoothed_at));
}

// ---- FfmpegProgress ------------------------------------------------------------------------

FfmpegProgress::FfmpegProgress(std::optional<double> length, double start)
    : _total(length && *length > 0 ? length : std::nullopt)
    , _length(_total)
    , _start(start)
{}

void FfmpegProgress::feed(const QString &line, double elapsed)
{
    if (!_input_seen && line.trimmed().startsWith(QStringLiteral("Duration:"))) {
        // Only the first input's length counts.
        _input_seen = true;
        if (const std::optional<double> duration = ffmpeg_duration(line)) {
            const double readable = *duration - _start;
            if (_length)
                _total = std::min(*_length, readable);
            else
                _total = readable;
            if (*_total <= 0)
                _total.reset();
        }
        return;
    }
    const std::optional<double> time = ffmpeg_time(line);
    if (!time)
        return;
    _done = *time;
    if (!_total)
        return;
    // Well past the end means the length was wrong: better no estimate than a false one.
    if (_done > *_total * 1.05 + 1.0)
        _overrun = true;
    if (!_overrun)
        _eta.add(std::min(_done / *_total, 1.0), elapsed);
}

std::optional<double> FfmpegProgress::fraction() const
{
    if (!_total || _overrun)
        return std::nullopt;
    return std::min(_done / *_total, 0.99);
}

std::optional<double> FfmpegProgress::remaining(double elapsed) const
{
    if (!_total || _overrun)
        return std::nullopt;
    return _eta.remaining(elapsed);
}
