#pragma once

// Clips made by the real ffmpeg from lavfi sources, shaped like what phones and cameras write.

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Runs ffmpeg to completion; the clips of the tests are made this way from lavfi sources.
inline bool runFfmpeg(const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                      + args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << args << process.readAll();
        return false;
    }
    return true;
}

// What an argument list ends in before its output to keep the source's tags: in any container,
// and in one that ffmpeg's QuickTime writer makes (MP4, MOV, M4A).
inline const QStringList SOURCE_TAG_OPTIONS = {QStringLiteral("-map_metadata"), QStringLiteral("0")};
inline const QStringList QUICKTIME_TAG_OPTIONS = {QStringLiteral("-map_metadata"),
                                                  QStringLiteral("0"),
                                                  QStringLiteral("-metadata"),
                                                  QStringLiteral("major_brand="),
                                                  QStringLiteral("-metadata"),
                                                  QStringLiteral("minor_version="),
                                                  QStringLiteral("-metadata"),
                                                  QStringLiteral("compatible_brands="),
                                                  QStringLiteral("-movflags"),
                                                  QStringLiteral("+use_metadata_tags")};

// ffprobe's report on a file: its streams and format.
inline QJsonObject probe(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"),
                   QStringLiteral("error"),
                   QStringLiteral("-print_format"),
                   QStringLiteral("json"),
                   QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"),
                   path});
    process.waitForFinished(30000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The first stream of a kind ("video", "audio"); empty when there is none.
inline QJsonObject stream(const QJsonObject &report, const QString &kind)
{
    for (const QJsonValue &value : report.value(QStringLiteral("streams")).toArray()) {
        if (value.toObject().value(QStringLiteral("codec_type")).toString() == kind)
            return value.toObject();
    }
    return {};
}

// A clip the way a phone or a camera might write it.
struct PhoneClip
{
    QString size = QStringLiteral("320x180"); // as stored
    double seconds = 1;
    int fps = 30;
    bool variableRate = false; // the rate halves half-way through, as phones do in low light
    int rotate = 0;            // the rotation tag: 270 makes ffprobe report -90, as for phones
    QStringList video = {QStringLiteral("-c:v"),
                         QStringLiteral("libx264"),
                         QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"),
                         QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv444p")}; // 4:4:4 takes odd sizes
    QString audio = QStringLiteral("aac");           // empty: no sound
};

inline bool makePhoneClip(const QString &path, const PhoneClip &clip)
{
    const QString source = QStringLiteral("testsrc=size=%1:rate=%2:duration=%3");
    QStringList args;
    QString graph;
    if (clip.variableRate) {
        const double half = clip.seconds / 2;
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << source.arg(clip.size).arg(clip.fps).arg(half) << QStringLiteral("-f")
             << QStringLiteral("lavfi") << QStringLiteral("-i")
             << source.arg(clip.size).arg(clip.fps / 2).arg(half);
        graph = QStringLiteral("[0:v][1:v]concat=n=2:v=1[v]");
    } else {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << source.arg(clip.size).arg(clip.fps).arg(clip.seconds);
        graph = QStringLiteral("[0:v]null[v]");
    }
    const int audioInput = clip.variableRate ? 2 : 1;
    if (!clip.audio.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(clip.seconds);
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map")
         << QStringLiteral("[v]");
    if (!clip.audio.isEmpty())
        args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(audioInput)
             << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a")
             << clip.audio;
    args << QStringLiteral("-fps_mode") << QStringLiteral("vfr") << clip.video;
    if (clip.rotate == 0)
        return runFfmpeg(args << path);
    // The muxer writes the rotation flag only on a stream copy.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString plain = path.left(dot) + QStringLiteral("-upright") + path.mid(dot);
    const bool made = runFfmpeg(args << plain)
                      && runFfmpeg({QStringLiteral("-i"),
                                    plain,
                                    QStringLiteral("-c"),
                                    QStringLiteral("copy"),
                                    QStringLiteral("-metadata:s:v:0"),
                                    QStringLiteral("rotate=%1").arg(clip.rotate),
                                    path});
    QFile::remove(plain);
    return made;
}

// A clip of a lavfi picture (its length given in it) with a sound unless `audioCodec` is
// empty, nearly lossless, so what the picture holds survives into the source. The sound is a
// tone, or the lavfi source `sound`, cut to the clip's length.
inline bool makeLavfiClip(const QString &path,
                          const QString &picture,
                          double seconds,
                          const QString &audioCodec = QStringLiteral("aac"),
                          const QString &sound = {})
{
    QStringList args = {QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        picture};
    if (!audioCodec.isEmpty() && sound.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    else if (!audioCodec.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << sound
             << QStringLiteral("-t") << QString::number(seconds);
    if (!audioCodec.isEmpty())
        args << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a")
             << audioCodec;
    return runFfmpeg(args
                     + QStringList{QStringLiteral("-c:v"),
                                   QStringLiteral("libx264"),
                                   QStringLiteral("-preset"),
                                   QStringLiteral("ultrafast"),
                                   QStringLiteral("-qp"),
                                   QStringLiteral("12"),
                                   QStringLiteral("-pix_fmt"),
                                   QStringLiteral("yuv420p"),
                                   path});
}

// A clip at 25 fps whose every frame shows its own number in three flat greys that survive
// encoding, one a third of the width, each 16 + 8 × a digit of the number in base 25: units
// on the left. A key frame every `keyEvery` frames; a tone unless `sound` is false.
inline bool makeNumberedClip(const QString &path,
                             double seconds,
                             int keyEvery = 50,
                             bool sound = true,
                             const QString &size = QStringLiteral("160x120"))
{
    QStringList args = {QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("nullsrc=s=%1:r=25:d=%2,format=gray,"
                                       "geq=lum='16+8*if(lt(X,W/3),mod(N,25),"
                                       "if(lt(X,2*W/3),mod(floor(N/25),25),floor(N/625)))'")
                            .arg(size)
                            .arg(seconds)};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)
             << QStringLiteral("-c:a") << QStringLiteral("aac");
    return runFfmpeg(args
                     + QStringList{QStringLiteral("-c:v"),
                                   QStringLiteral("libx264"),
                                   QStringLiteral("-g"),
                                   QString::number(keyEvery),
                                   QStringLiteral("-keyint_min"),
                                   QString::number(keyEvery),
                                   QStringLiteral("-sc_threshold"),
                                   QStringLiteral("0"),
                                   QStringLiteral("-pix_fmt"),
                                   QStringLiteral("yuv420p"),
                                   path});
}

// The number a frame of such a clip shows, from the levels of its thirds, left to right.
inline int frameNumber(int units, int twentyFives, int sixHundredTwentyFives)
{
    const auto digit = [](int level) {
        return qRound((level - 16) / 8.0);
    };
    return digit(units) + digit(twentyFives) * 25 + digit(sixHundredTwentyFives) * 625;
}

// The numbers of a file's frames, in the order it plays them.
inline QList<int> frameNumbers(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"),
                   QStringLiteral("error"),
                   QStringLiteral("-i"),
                   path,
                   QStringLiteral("-vf"),
                   QStringLiteral("scale=12:1:flags=area,format=gray"),
                   QStringLiteral("-f"),
                   QStringLiteral("rawvideo"),
                   QStringLiteral("-")});
    process.waitForFinished(60000);
    const QByteArray levels = process.readAllStandardOutput();
    QList<int> numbers;
    // Columns 1, 5 and 10 of 12: the middle of each third, away from the edges between them.
    for (qsizetype at = 0; at + 12 <= levels.size(); at += 12)
        numbers << frameNumber(quint8(levels.at(at + 1)),
                               quint8(levels.at(at + 5)),
                               quint8(levels.at(at + 10)));
    return numbers;
}

// A phone's HDR clip of a lavfi picture of ordinary BT.709 frames (`frames`): its light
// carried over into BT.2020 with `transfer` ("arib-std-b67" for HLG, "smpte2084" for PQ), and
// tagged so.
inline bool makeHdrClip(const QString &path, const QString &frames, const QString &transfer)
{
    return runFfmpeg({QStringLiteral("-f"),
                      QStringLiteral("lavfi"),
                      QStringLiteral("-i"),
                      frames
                          + QStringLiteral(",zscale=t=linear:npl=100,format=gbrpf32le,"
                                           "zscale=p=bt2020:t=%1:m=bt2020nc:npl=100,"
                                           "format=yuv420p10le")
                                .arg(transfer),
                      QStringLiteral("-c:v"),
                      QStringLiteral("libx264"),
                      QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"),
                      QStringLiteral("-color_primaries"),
                      QStringLiteral("bt2020"),
                      QStringLiteral("-color_trc"),
                      transfer,
                      QStringLiteral("-colorspace"),
                      QStringLiteral("bt2020nc"),
                      path});
}

// The lavfi pictures of clips as busy as video gets (fresh noise over a moving pattern in every
// frame) and as still (one colour), for a length in seconds and a size.
inline QString busyPicture(double seconds, const QString &size = QStringLiteral("320x240"))
{
    return QStringLiteral("testsrc2=size=%1:rate=25:duration=%2,noise=alls=60:allf=t")
        .arg(size)
        .arg(seconds);
}
inline QString stillPicture(double seconds, const QString &size = QStringLiteral("320x240"))
{
    return QStringLiteral("color=c=0x3060a0:size=%1:rate=25:duration=%2").arg(size).arg(seconds);
}

inline bool makeBusyClip(const QString &path,
                         double seconds,
                         const QString &audioCodec = QStringLiteral("aac"),
                         const QString &size = QStringLiteral("320x240"))
{
    return makeLavfiClip(path, busyPicture(seconds, size), seconds, audioCodec);
}

inline bool makeStillClip(const QString &path,
                          double seconds,
                          const QString &size = QStringLiteral("320x240"))
{
    return makeLavfiClip(path, stillPicture(seconds, size), seconds);
}

// A song as music shops and phones' recorders write it into an MP4: a tone as AAC, and beside
// it a cover picture, a JPEG that is a still and no moving picture.
inline bool makeSongWithCover(const QString &path, double seconds)
{
    return runFfmpeg(
        {QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("testsrc=size=300x300:rate=1:duration=1"),
         QStringLiteral("-map"),
         QStringLiteral("0:a"),
         QStringLiteral("-map"),
         QStringLiteral("1:v"),
         QStringLiteral("-frames:v"),
         QStringLiteral("1"),
         QStringLiteral("-ac"),
         QStringLiteral("2"),
         QStringLiteral("-c:a"),
         QStringLiteral("aac"),
         QStringLiteral("-c:v"),
         QStringLiteral("mjpeg"),
         QStringLiteral("-disposition:v"),
         QStringLiteral("attached_pic"),
         path});
}

// The codec of a file's cover picture; empty when it has none.
inline QString coverCodec(const QJsonObject &report)
{
    for (const QJsonValue &value : report.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("disposition"))
                .toObject()
                .value(QStringLiteral("attached_pic"))
                .toInt())
            return stream.value(QStringLiteral("codec_name")).toString();
    }
    return {};
}

// Sounds of very different loudness, made by lavfi: what evening out the volume must cope with.
struct TestSound
{
    const char *name;
    QString graph; // a lavfi source and its filters
    int rate;
    QString layout;
    double seconds;
};

inline const QList<TestSound> &testSounds()
{
    static const QList<TestSound> sounds = {
        // Syllables of pink noise with short pauses, at about -35 LUFS.
        {"quiet speech",
         QStringLiteral("anoisesrc=color=pink:amplitude=0.12:seed=1:sample_rate=48000,"
                        "volume=eval=frame:volume='if(lt(mod(t,0.5),0.3),1,0.02)'"),
         48000,
         QStringLiteral("mono"),
         6},
        // Dense and limited just under full scale, at about -8 LUFS.
        {"loud music",
         QStringLiteral("anoisesrc=color=pink:amplitude=1:seed=2:sample_rate=44100,volume=11dB,"
                        "alimiter=limit=0.9:level=false"),
         44100,
         QStringLiteral("stereo"),
         6},
        // A tone for 2 s in every 8: the silences must not count.
        {"long silences",
         QStringLiteral("sine=frequency=300:sample_rate=48000,"
                        "volume=eval=frame:volume='if(lt(mod(t,8),2),1,0)'"),
         48000,
         QStringLiteral("stereo"),
         16},
        {"5.1",
         QStringLiteral("anoisesrc=color=pink:amplitude=0.2:seed=3:sample_rate=48000"),
         48000,
         QStringLiteral("5.1"),
         6},
        // A voice memo: mono at 44.1 kHz, a low voice far from the phone, with pauses.
        {"voice memo",
         QStringLiteral("sine=frequency=220:sample_rate=44100,volume=-20dB,"
                        "volume=eval=frame:volume='if(lt(mod(t,1.5),1),1,0.01)'"),
         44100,
         QStringLiteral("mono"),
         8},
    };
    return sounds;
}

// A tone with a short click every second: its true peak is high for its loudness, so bringing
// it to -16 LUFS would clip.
inline const TestSound CLICKS_SOUND = {"clicks",
                                       QStringLiteral("sine=frequency=1000:sample_rate=44100,"
                                                      "volume=-20dB,"
                                                      "aeval='val(0)*(1+9*lt(mod(t,1),0.002))'"),
                                       44100,
                                       QStringLiteral("mono"),
                                       6};

// Writes `sound` as `path`, with the given codec options (PCM by default).
inline bool makeSound(const QString &path,
                      const TestSound &sound,
                      const QStringList &codec = {QStringLiteral("-c:a"),
                                                  QStringLiteral("pcm_s16le")})
{
    return runFfmpeg(QStringList{QStringLiteral("-f"),
                                 QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 sound.graph,
                                 QStringLiteral("-t"),
                                 QString::number(sound.seconds),
                                 QStringLiteral("-af"),
                                 QStringLiteral("aformat=sample_rates=%1:channel_layouts=%2")
                                     .arg(sound.rate)
                                     .arg(sound.layout)}
                     + codec + QStringList{path});
}

// A file's integrated loudness (LUFS) and true peak (dBTP) by ffmpeg's ebur128 filter, of its
// first sound; nothing when it can't be measured.
struct MeasuredLoudness
{
    double lufs = 0;
    double peak = 0;
};
inline std::optional<MeasuredLoudness> measuredLoudness(const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"),
                   QStringLiteral("-nostdin"),
                   QStringLiteral("-i"),
                   path,
                   QStringLiteral("-map"),
                   QStringLiteral("0:a:0"),
                   QStringLiteral("-af"),
                   QStringLiteral("ebur128=peak=true:framelog=verbose"),
                   QStringLiteral("-f"),
                   QStringLiteral("null"),
                   QStringLiteral("-")});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return std::nullopt;
    const QString log = QString::fromUtf8(process.readAll());
    static const QRegularExpression I(QStringLiteral("\\n\\s+I:\\s+(-?[0-9.]+) LUFS"));
    static const QRegularExpression PEAK(QStringLiteral("\\n\\s+Peak:\\s+(-?[0-9.]+|-inf) dBFS"));
    const QRegularExpressionMatch i = I.match(log);
    const QRegularExpressionMatch peak = PEAK.match(log);
    if (!i.hasMatch() || !peak.hasMatch())
        return std::nullopt;
    return MeasuredLoudness{i.captured(1).toDouble(),
                            peak.captured(1) == u"-inf" ? -1000.0 : peak.captured(1).toDouble()};
}
