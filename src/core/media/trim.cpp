#include "trim.h"

#include "video_args.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

QString trimClock(double seconds, int decimals)
{
    const qint64 scale = qint64(std::pow(10, decimals));
    // Rounded down, with a hair's room for a time that is a whole step less a rounding error.
    const qint64 steps = qint64(std::floor(std::max(0.0, seconds) * double(scale) + 1e-6));
    const qint64 whole = steps / scale;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(whole / 3600)
                       .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (decimals > 0)
        text += QStringLiteral(".%1").arg(steps % scale, decimals, 10, QLatin1Char('0'));
    return text;
}

QString trimText(const TrimRange &range)
{
    return QStringLiteral("%1 → %2 (%3 s)")
        .arg(trimClock(range.start), trimClock(range.end))
        .arg(range.length(), 0, 'f', 1);
}

std::optional<double> parseTrimClock(const QString &text)
{
    static const QRegularExpression CLOCK(
        QStringLiteral("^\\s*(?:(?:(\\d+):)?(\\d+):)?(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*$"));
    const QRegularExpressionMatch match = CLOCK.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double hours = match.captured(1).isEmpty() ? 0 : match.captured(1).toDouble();
    const double minutes = match.captured(2).isEmpty() ? 0 : match.captured(2).toDouble();
    // Minutes and seconds within a larger unit stay below 60, as a clock shows them.
    const bool hasMinutes = !match.captured(2).isEmpty();
    const double seconds = match.captured(3).toDouble();
    if ((hasMinutes && seconds >= 60) || (!match.captured(1).isEmpty() && minutes >= 60))
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

QString trimProblem(const TrimRange &range, double duration)
{
    if (!std::isfinite(range.start) || !std::isfinite(range.end))
        return QStringLiteral("The times can't be read.");
    if (range.start < 0)
        return QStringLiteral("The start can't be before the beginning.");
    if (duration > 0 && range.start >= duration)
        return QStringLiteral("The start is past the end of the file (%1).").arg(trimClock(duration));
    if (range.end <= range.start)
        return QStringLiteral("The end must come after the start.");
    // A clip's last frame ends a little after its last timestamp; a hundredth is no frame.
    if (duration > 0 && range.end > duration + 0.01)
        return QStringLiteral("The end is past the end of the file (%1).").arg(trimClock(duration));
    return {};
}

static QString secondsArg(double seconds)
{
    return QString::number(std::max(0.0, seconds), 'f', 6);
}

// At most `width` wide, never enlarged, the shape kept.
static QString scaleFilter(int width)
{
    return QStringLiteral("scale=w='min(%1,iw)':h=-2:flags=bilinear").arg(width);
}

QStringList trimmedArgs(const QStringList &args, const TrimRange &range, bool streamCopy)
{
    QStringList out = args;
    const qsizetype input = out.indexOf(QStringLiteral("-i"));
    if (input < 0)
        return out;
    // Before the input: ffmpeg seeks to the key frame before the start and decodes from there,
    // giving out frames from the start on, and reads no further than the part.
    out.insert(input, secondsArg(range.length()));
    out.insert(input, QStringLiteral("-t"));
    out.insert(input, secondsArg(range.start));
    out.insert(input, QStringLiteral("-ss"));
    // A copy holds the packets from that key frame. Left negative, the MP4 layout would hide
    // them with an edit list that not every player honours, and Matroska would keep them as
    // they are: from 0 the copy plays from the key frame everywhere.
    if (streamCopy) {
        out.insert(out.size() - 1, QStringLiteral("-avoid_negative_ts"));
        out.insert(out.size() - 1, QStringLiteral("make_zero"));
        return out;
    }
    // ffmpeg counts -t from the first frame it keeps, which may lie up to a frame after the
    // start: the picture would end up to a frame late. The trim filter ends it where the part
    // does, its timestamps counted from the start. (The sound's first sample is the start's.)
    const auto valueAfter = [&out](const QString &option) {
        const qsizetype at = out.lastIndexOf(option);
        return at >= 0 && at + 1 < out.size() ? out.at(at + 1) : QString();
    };
    if (valueAfter(QStringLiteral("-c:v")) == u"copy" || valueAfter(QStringLiteral("-c")) == u"copy"
        || out.contains(QStringLiteral("-vn")))
        return out;
    return withPictureFilter(out, QStringLiteral("trim=end=") + secondsArg(range.length()));
}

QStringList frameArgs(const QString &source, double at, int width, const VideoStream *video)
{
    // Turned upright by ffmpeg itself, before the scale sees it.
    const QStringList args = {QStringLiteral("-hide_banner"),
                              QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-ss"),
                              secondsArg(at),
                              QStringLiteral("-i"),
                              QFileInfo(source).absoluteFilePath(),
                              QStringLiteral("-map"),
                              QStringLiteral("0:v:0"),
                              QStringLiteral("-frames:v"),
                              QStringLiteral("1"),
                              QStringLiteral("-vf"),
                              scaleFilter(width),
                              QStringLiteral("-pix_fmt"),
                              QStringLiteral("rgb24"),
                              QStringLiteral("-f"),
                              QStringLiteral("image2pipe"),
                              QStringLiteral("-c:v"),
                              QStringLiteral("ppm"),
                              QStringLiteral("-")};
    return video ? toneMappedArgs(args, *video) : args;
}

QStringList stripArgs(const QString &source,
                      const QList<double> &times,
                      int width,
                      const VideoStream *video)
{
    QStringList args = {QStringLiteral("-hide_banner"),
                        QStringLiteral("-v"),
                        QStringLiteral("error")};
    const QString toneMap = video ? toneMapChain(*video, QStringLiteral("rgb24")) : QString();
    QString graph;
    QString stack;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Only key frames are decoded, and the one at or before the time is taken.
        args << QStringLiteral("-skip_frame") << QStringLiteral("nokey")
             << QStringLiteral("-noaccurate_seek") << QStringLiteral("-ss")
             << secondsArg(times.at(i)) << QStringLiteral("-i")
             << QFileInfo(source).absoluteFilePath();
        // Each from time 0, so that the stack takes the first frame of every input together.
        graph += QStringLiteral("[%1:v:0]%2%3,setsar=1,setpts=0[s%1];")
                     .arg(i)
                     .arg(toneMap.isEmpty() ? QString() : toneMap + u',', scaleFilter(width));
        stack += QStringLiteral("[s%1]").arg(i);
    }
    graph += stack
             + (times.size() > 1 ? QStringLiteral("hstack=inputs=%1").arg(times.size())
                                 : QStringLiteral("null"));
    // The key frames lie before the times asked for, where their timestamps are negative: kept
    // as they are, not dropped for the frame rate's sake.
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-frames:v")
         << QStringLiteral("1") << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
         << QStringLiteral("-pix_fmt") << QStringLiteral("rgb24") << QStringLiteral("-f")
         << QStringLiteral("image2pipe") << QStringLiteral("-c:v") << QStringLiteral("ppm")
         << QStringLiteral("-");
    return args;
}

QList<double> stripTimes(double duration, int count)
{
    QList<double> times;
    for (int i = 0; duration > 0 && i < count; ++i)
        times << duration * (i + 0.5) / count;
    return times;
}

QStringList waveformArgs(const QString &source)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-i"),
            QFileInfo(source).absoluteFilePath(),
            QStringLiteral("-map"),
            QStringLiteral("0:a:0"),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-ar"),
            QString::number(WAVEFORM_RATE),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"),
            QStringLiteral("-f"),
            QStringLiteral("s16le"),
            QStringLiteral("-")};
}

QList<float> waveformPeaks(const QByteArray &samples, int columns)
{
    QList<float> peaks;
    const qsizetype count = samples.size() / 2;
    if (columns <= 0 || count == 0)
        return peaks;
    peaks.reserve(columns);
    const char *data = samples.constData();
    for (int column = 0; column < columns; ++column) {
        const qsizetype from = count * column / columns;
        const qsizetype to = std::max(from + 1, count * (column + 1) / columns);
        int peak = 0;
        for (qsizetype i = from; i < to && i < count; ++i) {
            qint16 sample;
            std::memcpy(&sample, data + 2 * i, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        peaks << float(std::min(1.0, peak / 32767.0));
    }
    return peaks;
}

// How far back the key frame before a time is looked for. Phones put one every second or
// two, cameras every half second; a screen recording may wait many seconds.
constexpr double KEY_FRAME_LOOK_BACK = 60;

QStringList keyFrameProbeArgs(const QString &source, double at)
{
    const double from = std::max(0.0, at - KEY_FRAME_LOOK_BACK);
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("v:0"),
            QStringLiteral("-read_intervals"),
            QStringLiteral("%1%%2").arg(secondsArg(from), secondsArg(at + 0.001)),
            QStringLiteral("-show_entries"),
            QStringLiteral("packet=pts_time,flags"),
            QStringLiteral("-of"),
            QStringLiteral("csv=p=0"),
            QFileInfo(source).absoluteFilePath()};
}

std::optional<double> keyFrameBefore(const QByteArray &listing, double at)
{
    std::optional<double> found;
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2 || !fields.at(1).startsWith('K'))
            continue;
        bool ok = false;
        const double time = fields.at(0).toDouble(&ok);
        // A microsecond's room: the listing rounds to microseconds.
        if (ok && time <= at + 1e-6 && (!found || time > *found))
            found = time;
    }
    return found;
}

QString copyStartText(double start, double keyFrame)
{
    const double earlier = start - keyFrame;
    if (earlier < 0.05)
        return QStringLiteral("starts at the chosen time, on a key frame");
    return QStringLiteral("starts %1 s earlier, at the key frame before").arg(earlier, 0, 'f', 1);
}
