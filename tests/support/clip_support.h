#pragma once

// Clips made by the real ffmpeg from lavfi sources, shaped like what phones and cameras write.

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// A clip of a lavfi picture (its length given in it) with a tone unless `audioCodec` is empty,
// nearly lossless, so what the picture holds survives into the source.
inline bool makeLavfiClip(const QString &path,
                          const QString &picture,
                          double seconds,
                          const QString &audioCodec = QStringLiteral("aac"))
{
    QStringList args = {QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        picture};
    if (!audioCodec.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)
             << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a")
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
