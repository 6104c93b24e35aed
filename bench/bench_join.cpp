// Joins through the real Convert tab, from the Start click until the tab is idle again.
//
//   bench_join copy FOLDER     the clips of FOLDER (matching pieces of one recording) joined
//                              by stream copy into a MOV, beside `cat` of the same files into
//                              one file: best of 3 each, alternated; prints "tab_ms=… cat_ms=…"
//   bench_join mixed           four mismatched clips that it makes (landscape and portrait, 25
//                              and 30 fps, one without sound, one with mono 44.1 kHz sound)
//                              joined to MP4, beside the very ffmpeg command the tab ran (read
//                              through a wrapper that records it): best of 2 each, alternated;
//                              then the picture's flashes held against the sound's beeps in
//                              the output; prints "tab_ms=… ffmpeg_ms=… max_av_drift_ms=…"

#include "clip_support.h"
#include "core/prefs.h"
#include "tabs/convert_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void waitUntil(const std::function<bool()> &done)
{
    // Asleep between events, and woken at least every 50 ms to look again. The overload of
    // processEvents that takes a time never sleeps: its busy loop took a core from the job
    // being measured.
    QTimer tick;
    tick.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A Convert tab joining FOLDER's files into OUTPUT in `format`, its list filled.
struct JoinTab
{
    Prefs prefs;
    ConvertTab tab;

    JoinTab(const QString &prefsPath,
            const QString &folder,
            const QString &output,
            const QString &format)
        : prefs(prefsPath)
        , tab(nullptr, prefs, COLOURS, [](const QString &) {})
    {
        tab.resize(900, 640);
        tab.show();
        tab.modeButton(SourceMode::Batch)->setChecked(true);
        tab.folderPicker()->set(folder);
        tab.outputPicker()->set(output);
        tab.videoFormatBox()->setCurrentIndex(tab.videoFormatBox()->findText(format));
        tab.joinCheck()->setChecked(true);
        waitUntil(
            [this] { return tab.joinList()->list()->count() > 0 && !tab.isFillingJoinList(); });
    }

    // Milliseconds from Start until idle; negative when no output was made.
    double run(const QString &out)
    {
        QFile::remove(out);
        // The disk quiet again after the last run's writes, for the tab and the reference alike.
        ::sync();
        QElapsedTimer clock;
        clock.start();
        tab.startButton()->click();
        waitUntil([this] { return !tab.isRunning(); });
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!QFile::exists(out)) {
            std::fprintf(stderr, "%s\n", qPrintable(tab.log()->text()));
            return -1;
        }
        return ms;
    }
};

double timed(const std::function<bool()> &work)
{
    ::sync();
    QElapsedTimer clock;
    clock.start();
    return work() ? clock.nsecsElapsed() / 1e6 : -1;
}

// Preferences in `dir` whose ffmpeg is a wrapper that records the command the tab runs, then
// runs it; gives the file that holds the last command.
QString recordCommands(const QTemporaryDir &dir)
{
    const QString commandFile = dir.filePath(QStringLiteral("command"));
    const QString wrapper = dir.filePath(QStringLiteral("ffmpeg-recorder"));
    writeFile(wrapper,
              QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1'\nexec ffmpeg \"$@\"\n")
                  .arg(commandFile)
                  .toUtf8());
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(dir.filePath(QStringLiteral("prefs.json")),
              QStringLiteral("{\"ffmpeg_path\": \"%1\"}").arg(wrapper).toUtf8());
    return commandFile;
}

// Milliseconds that the last recorded command takes from a plain QProcess, writing into
// `out`; negative when it fails.
double rerun(const QString &commandFile, const QString &out)
{
    QStringList command = QString::fromUtf8(readFile(commandFile))
                              .split(QChar(0), Qt::SkipEmptyParts);
    if (command.isEmpty())
        return -1;
    command.last() = out;
    QFile::remove(out);
    return timed([&] {
        QProcess ffmpeg;
        ffmpeg.setStandardInputFile(QProcess::nullDevice());
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"), command);
        ffmpeg.waitForFinished(-1);
        ffmpeg.readAll();
        return ffmpeg.exitCode() == 0;
    });
}

int copy(const QString &folder)
{
    QTemporaryDir dir;
    const QString commandFile = recordCommands(dir);
    JoinTab join(dir.filePath(QStringLiteral("prefs.json")),
                 folder,
                 dir.filePath(QStringLiteral("out")),
                 QStringLiteral("MOV  (copy streams)"));
    const QStringList order = join.tab.joinList()->order();
    const QString out = dir.filePath(QStringLiteral("out/")
                                     + QFileInfo(order.first()).completeBaseName()
                                     + QStringLiteral("_joined.mov"));
    const QString catOut = dir.filePath(QStringLiteral("cat.bin"));
    double best = 1e12;
    double bestCat = 1e12;
    double bestFfmpeg = 1e12;
    for (int run = 0; run < 3; ++run) {
        const double ms = join.run(out);
        if (ms < 0)
            return 1;
        best = std::min(best, ms);
        bestFfmpeg = std::min(bestFfmpeg,
                              rerun(commandFile, dir.filePath(QStringLiteral("reference.mov"))));
        bestCat = std::min(bestCat, timed([&] {
                               QProcess cat;
                               cat.setStandardOutputFile(catOut);
                               cat.start(QStringLiteral("cat"), order);
                               return cat.waitForFinished(-1) && cat.exitCode() == 0;
                           }));
    }
    std::printf("tab_ms=%.0f cat_ms=%.0f ffmpeg_ms=%.0f\n", best, bestCat, bestFfmpeg);
    return 0;
}

// A clip of `seconds` at `size` (as stored) and `fps`, black but for one white frame at
// `flash` seconds, with a beep starting at the same time in a sound of `soundSeconds` (none
// for 0), at `rate` Hz and `channels`; `rotate` flags it turned.
bool makeMarkedClip(const QString &path,
                    const QString &size,
                    int fps,
                    double seconds,
                    double flash,
                    double soundSeconds,
                    int rate = 48000,
                    int channels = 2,
                    int rotate = 0)
{
    QStringList args = {QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("color=c=black:size=%1:rate=%2:duration=%3,"
                                       "drawbox=c=white:t=fill:enable='between(n,%4,%4)'")
                            .arg(size)
                            .arg(fps)
                            .arg(seconds)
                            .arg(qRound(flash * fps))};
    if (soundSeconds > 0)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=1000:sample_rate=%1:duration=%2,"
                               "volume=0:enable='not(between(t,%3,%4))'")
                    .arg(rate)
                    .arg(soundSeconds)
                    .arg(flash)
                    .arg(flash + 0.2)
             << QStringLiteral("-ac") << QString::number(channels) << QStringLiteral("-c:a")
             << QStringLiteral("aac");
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (rotate != 0)
        args << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=%1").arg(rotate);
    return runFfmpeg(args << path);
}

// ffmpeg's standard output and error for `args`.
QByteArray ffmpegOutput(const QStringList &args, bool errors)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin")} + args);
    process.waitForFinished(-1);
    return errors ? process.readAllStandardError() : process.readAllStandardOutput();
}

// When each white flash starts, in the output's own times.
QList<double> flashTimes(const QString &path)
{
    const QByteArray log = ffmpegOutput({QStringLiteral("-i"),
                                         path,
                                         QStringLiteral("-map"),
                                         QStringLiteral("0:v:0"),
                                         QStringLiteral("-vf"),
                                         QStringLiteral("scale=16:16,format=gray,showinfo"),
                                         QStringLiteral("-f"),
                                         QStringLiteral("null"),
                                         QStringLiteral("-")},
                                        true);
    static const QRegularExpression FRAME(QStringLiteral(R"(pts_time:\s*([-\d.]+).*mean:\[(\d+))"));
    QList<double> times;
    bool lit = false;
    for (const QByteArray &line : log.split('\n')) {
        const QRegularExpressionMatch match = FRAME.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const bool white = match.captured(2).toInt() > 128;
        if (white && !lit)
            times << match.captured(1).toDouble();
        lit = white;
    }
    return times;
}

// When each beep starts, in the output's own times.
QList<double> beepTimes(const QString &path)
{
    const QJsonObject report = probe(path);
    const double offset = stream(report, QStringLiteral("audio"))
                              .value(QStringLiteral("start_time"))
                              .toString()
                              .toDouble()
                          - report.value(QStringLiteral("format"))
                                .toObject()
                                .value(QStringLiteral("start_time"))
                                .toString()
                                .toDouble();
    const QByteArray pcm = ffmpegOutput({QStringLiteral("-i"),
                                         path,
                                         QStringLiteral("-map"),
                                         QStringLiteral("0:a:0"),
                                         QStringLiteral("-ac"),
                                         QStringLiteral("1"),
                                         QStringLiteral("-ar"),
                                         QStringLiteral("48000"),
                                         QStringLiteral("-f"),
                                         QStringLiteral("s16le"),
                                         QStringLiteral("-")},
                                        false);
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    QList<double> times;
    qsizetype quietSince = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) < 2000)
            continue;
        // A beep starts after a tenth of a second of quiet.
        if (i - quietSince > 4800)
            times << offset + double(i) / 48000.0;
        quietSince = i;
    }
    return times;
}

int mixed()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("party"));
    QDir().mkpath(folder);
    const auto clip = [&](const QString &name) {
        return QDir(folder).filePath(name);
    };
    // Recorded in name order; the sound of some runs a little past the picture or stops short
    // of it, as phones' do.
    const bool made = makeMarkedClip(clip(QStringLiteral("1 landscape.mp4")),
                                     QStringLiteral("1280x720"),
                                     30,
                                     6,
                                     1.0,
                                     6.05)
                      && makeMarkedClip(clip(QStringLiteral("2 portrait.mov")),
                                        QStringLiteral("1280x720"),
                                        25,
                                        5,
                                        2.0,
                                        4.9,
                                        48000,
                                        2,
                                        90)
                      && makeMarkedClip(clip(QStringLiteral("3 silent.mp4")),
                                        QStringLiteral("1280x720"),
                                        25,
                                        4,
                                        1.0,
                                        0)
                      && makeMarkedClip(clip(QStringLiteral("4 camera.mp4")),
                                        QStringLiteral("1920x1080"),
                                        30,
                                        5,
                                        3.0,
                                        5.0,
                                        44100,
                                        1);
    if (!made)
        return 1;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile(clip(name))
            .setFileTime(QDateTime(QDate(2025, 6, 1), QTime(12, 0)),
                         QFileDevice::FileModificationTime);
    const QString commandFile = recordCommands(dir);
    JoinTab join(dir.filePath(QStringLiteral("prefs.json")),
                 folder,
                 dir.filePath(QStringLiteral("out")),
                 QStringLiteral("MP4  (H.264 + AAC)"));
    const QString out = dir.filePath(QStringLiteral("out/1 landscape_joined.mp4"));
    double best = 1e12;
    double bestFfmpeg = 1e12;
    for (int run = 0; run < 2; ++run) {
        const double ms = join.run(out);
        if (ms < 0)
            return 1;
        best = std::min(best, ms);
        const double reference = rerun(commandFile, dir.filePath(QStringLiteral("reference.mp4")));
        if (reference < 0)
            return 1;
        bestFfmpeg = std::min(bestFfmpeg, reference);
        std::fprintf(stderr,
                     "run %d: tab %.0f ms, ffmpeg best so far %.0f ms\n",
                     run,
                     ms,
                     bestFfmpeg);
    }
    const QList<double> flashes = flashTimes(out);
    const QList<double> beeps = beepTimes(out);
    if (flashes.size() != 4 || beeps.size() != 3) {
        std::fprintf(stderr,
                     "flashes %lld, beeps %lld\n",
                     qint64(flashes.size()),
                     qint64(beeps.size()));
        return 1;
    }
    double drift = 0;
    for (const double beep : beeps) {
        double nearest = 1e9;
        for (const double flash : flashes)
            nearest = std::min(nearest, std::abs(flash - beep));
        std::fprintf(stderr, "beep at %.3f s: %.1f ms from its flash\n", beep, nearest * 1000);
        drift = std::max(drift, nearest);
    }
    std::printf("tab_ms=%.0f ffmpeg_ms=%.0f max_av_drift_ms=%.0f\n", best, bestFfmpeg, drift * 1000);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString mode = application.arguments().value(1);
    if (mode == u"copy")
        return copy(application.arguments().value(2));
    if (mode == u"mixed")
        return mixed();
    return 2;
}
