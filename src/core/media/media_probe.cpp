// ffprobe's report read into MediaInfo, for one file or many.
#include "media_probe.h"

#include "core/files/file_system.h"
#include "core/jobs/child_process.h"
#include "ffmpeg_runner.h"
#include "tool_paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

// A denominator of 1 is dropped, so 30/1 gives "30" while 30000/1001 keeps both parts. Nothing is
// reduced (60/2 stays "60/2"), and a default Rate gives "0/0", so check isValid() before handing
// the text to ffmpeg.
QString Rate::text() const
{
    return den == 1 ? QString::number(num) : QStringLiteral("%1/%2").arg(num).arg(den);
}

// Takes "num/den" or a lone whole number: "25" becomes 25/1. Text that doesn't convert ("29.97"),
// has more than two parts, or holds a zero or negative part ("0/0") gives the default Rate, so a
// caller sees either a usable rate or one whose isValid() is false.
Rate Rate::parse(const QString &text)
{
    const QStringList parts = text.split(u'/');
    bool numOk = false;
    // A lone number has no second part to convert, so its denominator counts as good from the
    // start.
    bool denOk = parts.size() == 1;
    Rate rate;
    rate.num = parts.value(0).toLongLong(&numOk);
    rate.den = parts.size() == 1 ? 1 : parts.value(1).toLongLong(&denOk);
    if (!numOk || !denOk || parts.size() > 2 || !rate.isValid())
        return {};
    return rate;
}

// ffprobe writes numbers as JSON numbers or as strings, depending on the field.
static double number(const QJsonValue &value)
{
    // A missing field, or a string that is no number such as "N/A", comes out as 0, which the
    // callers take as "not stated". A string can also give a value that isn't finite, hence the
    // isfinite checks on lengths.
    return value.isString() ? value.toString().toDouble() : value.toDouble();
}

// The "creation_time" tag of a format or a stream, whatever the case of its name.
static QString creationTag(const QJsonObject &holder)
{
    const QJsonObject tags = holder.value(QStringLiteral("tags")).toObject();
    // QJsonObject looks keys up by exact case, so the tags are walked one by one.
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key().compare(QLatin1String("creation_time"), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

// The first side data entry with a rotation wins. The angle isn't brought into a fixed range: -90
// stays -90 and 270 stays 270.
static int rotationOf(const QJsonObject &stream)
{
    for (const QJsonValue &side : stream.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonValue rotation = side.toObject().value(QStringLiteral("rotation"));
        // Tests for presence, not for zero: a stated rotation of 0 is an answer and keeps the tag
        // below from being asked.
        if (!rotation.isUndefined())
            return int(std::lround(number(rotation)));
    }
    // Older reports carry the flag as a tag, turning the other way.
    const QJsonValue tag
        = stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"));
    // The sign is flipped to match the side data: a tag of "90" gives -90.
    return tag.isUndefined() ? 0 : -int(std::lround(number(tag)));
}

// A stream's length: its own field, else Matroska's "DURATION" tag ("00:00:10.010000000").
static double streamDuration(const QJsonObject &stream)
{
    const double field = number(stream.value(QStringLiteral("duration")));
    if (std::isfinite(field) && field > 0)
        return field;
    const QStringList parts = stream.value(QStringLiteral("tags"))
                                  .toObject()
                                  .value(QStringLiteral("DURATION"))
                                  .toString()
                                  .split(u':');
    // Without the tag, splitting the empty text gives one empty part, which ends here as 0.
    if (parts.size() != 3)
        return 0;
    bool ok[3] = {};
    // Hours, minutes and seconds are added up: "00:01:10.500000000" gives 0 + 60 + 10.5 = 70.5.
    // Each part has its own flag, so one unreadable part makes the whole length unknown and not
    // merely shorter.
    const double seconds = parts.at(0).toDouble(&ok[0]) * 3600 + parts.at(1).toDouble(&ok[1]) * 60
                           + parts.at(2).toDouble(&ok[2]);
    return ok[0] && ok[1] && ok[2] && std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// On failure only `error` is filled in. The explicit errors are looked at before the missing
// format, so the more exact reason is the one kept.
MediaInfo parseProbeReport(const QByteArray &json)
{
    MediaInfo info;
    const QJsonObject report = QJsonDocument::fromJson(json).object();
    const QJsonObject format = report.value(QStringLiteral("format")).toObject();
    // The reader's own answers for a file it could not read.
    if (const QString kind = report.value(QStringLiteral("not_a_file")).toString();
        !kind.isEmpty()) {
        info.error = notAFileText(kind);
        return info;
    }
    if (const QString error = report.value(QStringLiteral("error")).toString(); !error.isEmpty()) {
        info.error = error;
        return info;
    }
    // JSON that doesn't parse ends here too, as it yields an empty object.
    if (format.isEmpty()) {
        info.error = QStringLiteral("not a media file that can be read");
        return info;
    }
    info.container = format.value(QStringLiteral("format_name")).toString();
    info.duration = number(format.value(QStringLiteral("duration")));
    info.size = qint64(number(format.value(QStringLiteral("size"))));
    info.creationTime = creationTag(format);

    // Streams are taken in file order and the first of each kind is kept. Once a moving picture is
    // found, later video streams are passed over, covers included.
    for (const QJsonValue &value : report.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video") && !info.video) {
            const bool picture = stream.value(QStringLiteral("disposition"))
                                     .toObject()
                                     .value(QStringLiteral("attached_pic"))
                                     .toInt();
            // A missing index becomes -1 and a missing byte count 0. probeMedia relies on both: it
            // asks ffprobe for the size only when the index is at least 0 and the size is still 0.
            if (picture) {
                // The reader gives the picture's size; ffprobe needs a second look.
                if (!info.cover)
                    info.cover = CoverPicture{stream.value(QStringLiteral("index")).toInt(-1),
                                              stream.value(QStringLiteral("codec_name")).toString(),
                                              qint64(number(stream.value(
                                                  QStringLiteral("attached_pic_bytes"))))};
                // The cover must not fill `info.video`, or a moving picture later in the file
                // would be missed.
                continue;
            }
            VideoStream video;
            video.codec = stream.value(QStringLiteral("codec_name")).toString();
            video.width = stream.value(QStringLiteral("width")).toInt();
            video.height = stream.value(QStringLiteral("height")).toInt();
            video.rotation = rotationOf(stream);
            video.rFrameRate = Rate::parse(stream.value(QStringLiteral("r_frame_rate")).toString());
            video.avgFrameRate = Rate::parse(
                stream.value(QStringLiteral("avg_frame_rate")).toString());
            const QString fieldOrder = stream.value(QStringLiteral("field_order")).toString();
            // A missing or unknown field order counts as progressive; other values, such as "tt"
            // or "bb", mean interlaced.
            video.interlaced = !fieldOrder.isEmpty() && fieldOrder != QLatin1String("progressive")
                               && fieldOrder != QLatin1String("unknown");
            video.colourTransfer = stream.value(QStringLiteral("color_transfer")).toString();
            video.profile = stream.value(QStringLiteral("profile")).toString();
            video.pixelFormat = stream.value(QStringLiteral("pix_fmt")).toString();
            video.timeBase = Rate::parse(stream.value(QStringLiteral("time_base")).toString());
            video.setupHash = stream.value(QStringLiteral("extradata_hash")).toString();
            video.duration = streamDuration(stream);
            info.video = video;
            // The format's own tag comes first; after it, the first kept stream that has one.
            if (info.creationTime.isEmpty())
                info.creationTime = creationTag(stream);
            if (info.duration <= 0)
                info.duration = number(stream.value(QStringLiteral("duration")));
        } else if (type == QLatin1String("audio") && !info.audio) {
            AudioStream audio;
            audio.codec = stream.value(QStringLiteral("codec_name")).toString();
            // ffprobe writes the sample rate and bit rate as strings, on which toInt() would give
            // 0, so they go through number(); the channel count is a plain JSON number.
            audio.sampleRate = int(number(stream.value(QStringLiteral("sample_rate"))));
            audio.channels = stream.value(QStringLiteral("channels")).toInt();
            audio.bitRate = qint64(number(stream.value(QStringLiteral("bit_rate"))));
            audio.profile = stream.value(QStringLiteral("profile")).toString();
            audio.duration = streamDuration(stream);
            info.audio = audio;
            if (info.creationTime.isEmpty())
                info.creationTime = creationTag(stream);
        }
    }
    // Later arithmetic turns the length into whole samples, which has no defined result for a
    // value that isn't finite.
    if (!std::isfinite(info.duration) || info.duration < 0)
        info.duration = 0;
    return info;
}

// One second of stereo at 48000 Hz with 2 bytes a sample: 1.05 * 48000 = 50400 samples, times 4
// bytes, plus 256, gives 201856.
qint64 pcmWavBytes(const MediaInfo &info, int sampleRate, int bytesPerSample)
{
    if (!info.audio)
        return 0;
    // An unstated channel count is 0 and would leave only the header's bytes, so it counts as one
    // channel.
    const int channels = std::max(1, info.audio->channels);
    // A decoder hands out whole frames of sound, up to about 50 ms past the stated length;
    // the header holds the tool's name besides the format.
    const qint64 samples = qint64(std::ceil((info.duration + 0.05) * sampleRate));
    return 256 + samples * bytesPerSample * channels;
}

// The size of the cover picture at stream `index`: the one packet of its stream. 0 when it can't
// be read.
static qint64 coverBytes(const QString &path,
                         int index,
                         const QString &ffprobePath,
                         const std::atomic<bool> *stop)
{
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Reading stops after one packet, and the csv form without a section name leaves a bare number
    // to parse. The absolute path keeps a file name that begins with a dash from being read as an
    // option.
    process->start(toolProgram(ffprobePath),
                   {QStringLiteral("-v"),
                    QStringLiteral("quiet"),
                    QStringLiteral("-select_streams"),
                    QString::number(index),
                    QStringLiteral("-show_entries"),
                    QStringLiteral("packet=size"),
                    QStringLiteral("-read_intervals"),
                    QStringLiteral("%+#1"),
                    QStringLiteral("-of"),
                    QStringLiteral("csv=p=0"),
                    QFileInfo(path).absoluteFilePath()});
    // Starting and finishing each get the full timeout, so the call can block for about twice
    // that.
    if (!process->waitForStarted(FFmpegRunner::PROBE_TIMEOUT_MS)
        || !waitForChild(process, FFmpegRunner::PROBE_TIMEOUT_MS, stop))
        return 0;
    bool ok = false;
    const qint64 bytes = process->readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok && process->exitCode() == 0 && bytes > 0 ? bytes : 0;
}

// The steps go from cheap to costly: the path is checked before any process starts, then the
// report is read, and only then may a second ffprobe run measure the cover. Failures come back in
// `error`.
MediaInfo probeMedia(const QString &path, const QString &ffprobePath, const std::atomic<bool> *stop)
{
    // ffprobe would wait on a pipe, or read a device, for ever.
    if (const QString reason = notAFileReason(path); !reason.isEmpty()) {
        MediaInfo info;
        info.error = reason;
        return info;
    }
    const QString report = FFmpegRunner::probe(path,
                                               ffprobePath,
                                               FFmpegRunner::PROBE_TIMEOUT_MS,
                                               stop);
    // The runner returns its failures as text in place of a report. They must be caught before
    // parsing, which would replace the reason with the general "not a media file" message.
    if (report.startsWith(QStringLiteral("ffprobe error: "))) {
        MediaInfo info;
        info.error = report;
        return info;
    }
    MediaInfo info = parseProbeReport(report.toUtf8());
    // Only a sound's cover is kept as it is, and counted in a size limit.
    if (info.cover && info.cover->index >= 0 && info.audio && !info.video && !info.cover->bytes)
        info.cover->bytes = coverBytes(path, info.cover->index, ffprobePath, stop);
    // A cover whose size couldn't be read keeps 0 and sets no error: the rest of the report still
    // stands.
    return info;
}
