// The trim: the window's frame and strip on a long clip, and the accuracy of the cuts made
// through the real Compress tab.
//
//   bench_trim grab CLIP       the frame at the middle, as the trim window grabs it, beside
//                              `ffmpeg -ss T -i CLIP -frames:v 1` to a file: the best of 5 each,
//                              alternated; prints "grab_ms=… ffmpeg_ms=…"
//   bench_trim strip CLIP      the window opened on CLIP until its strip of frames is whole: the
//                              median of 3; prints "strip_ms=…"
//   bench_trim accuracy        20 random cuts of a 60 s clip whose frames show their numbers,
//                              chosen in the trim window and made by the Compress tab; prints
//                              "max_frame_error=…": the largest miss, in frames, of the first
//                              and the last frame of an output (each cut on standard error)

#include "clip_support.h"
#include "core/media/media_probe.h"
#include "core/prefs.h"
#include "tabs/compress_tab.h"
#include "ui/trim_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

static void waitUntil(const std::function<bool()> &done)
{
    // Asleep between events, and woken at least every 50 ms to look again. The overload of
    // processEvents that takes a time never sleeps: its busy loop took a core from the job
    // being measured.
    QTimer tick;
    tick.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

static int grab(const QString &clip)
{
    const MediaInfo info = probeMedia(clip, QStringLiteral("ffprobe"));
    if (!info.ok())
        return 1;
    const double middle = info.duration / 2;
    QTemporaryDir dir;
    double best = 1e9;
    double bestFfmpeg = 1e9;
    for (int run = 0; run < 5; ++run) {
        FrameGrabber grabber(QStringLiteral("ffmpeg"), clip, info.video, 640);
        bool grabbed = false;
        QObject::connect(&grabber, &FrameGrabber::grabbed, [&](double, const QImage &image) {
            grabbed = !image.isNull();
        });
        QElapsedTimer clock;
        clock.start();
        grabber.request(middle);
        waitUntil([&] { return grabbed || !grabber.isBusy(); });
        if (!grabbed)
            return 1;
        best = std::min(best, clock.nsecsElapsed() / 1e6);

        QProcess ffmpeg;
        clock.start();
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"),
                      QStringLiteral("error"),
                      QStringLiteral("-y"),
                      QStringLiteral("-ss"),
                      QString::number(middle),
                      QStringLiteral("-i"),
                      clip,
                      QStringLiteral("-frames:v"),
                      QStringLiteral("1"),
                      dir.filePath(QStringLiteral("frame.png"))});
        ffmpeg.waitForFinished(-1);
        bestFfmpeg = std::min(bestFfmpeg, clock.nsecsElapsed() / 1e6);
    }
    std::printf("grab_ms=%.1f ffmpeg_ms=%.1f\n", best, bestFfmpeg);
    return 0;
}

static int strip(const QString &clip)
{
    const MediaInfo info = probeMedia(clip, QStringLiteral("ffprobe"));
    if (!info.ok())
        return 1;
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QList<double> times;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        TrimDialog dialog(QStringLiteral("ffmpeg"),
                          QStringLiteral("ffprobe"),
                          clip,
                          info,
                          std::nullopt,
                          false,
                          false,
                          &window);
        dialog.show();
        waitUntil([&] {
            return std::all_of(dialog.strip().begin(), dialog.strip().end(), [](FrameView *frame) {
                return !frame->image().isNull();
            });
        });
        times << clock.nsecsElapsed() / 1e6;
        // The frame at the playhead may still be coming: it goes with the window.
    }
    std::sort(times.begin(), times.end());
    std::printf("strip_ms=%.0f\n", times.at(1));
    return 0;
}

static int accuracy()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("numbered.mp4"));
    // A key frame every 2 s, as phones write them.
    if (!makeNumberedClip(clip, 60, 50))
        return 1;
    Prefs prefs(dir.filePath(QStringLiteral("prefs.json")));
    CompressTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    tab.resize(900, 640);
    tab.show();
    tab.modeButton(SourceMode::Single)->setChecked(true);
    tab.filePicker()->set(clip);
    tab.outputPicker()->set(dir.filePath(QStringLiteral("out")));
    const QString out = dir.filePath(QStringLiteral("out/numbered_compressed.mp4"));
    QRandomGenerator random(20261218);
    int worst = 0;
    for (int cut = 0; cut < 20; ++cut) {
        // Hundredths, as the window's entries take them: between frames as often as on one.
        const double start = random.bounded(5500) / 100.0;
        const double end = start + 0.5 + random.bounded(450) / 100.0;
        tab.trimRow()->chooseButton()->click();
        waitUntil([&] { return tab.trimDialog() != nullptr; });
        TrimDialog *dialog = tab.trimDialog();
        dialog->startEntry()->setText(QString::number(start, 'f', 2));
        emit dialog->startEntry()->editingFinished();
        dialog->endEntry()->setText(QString::number(end, 'f', 2));
        emit dialog->endEntry()->editingFinished();
        dialog->okButton()->click();
        waitUntil([&] { return tab.trimDialog() == nullptr; });
        QFile::remove(out);
        tab.startButton()->click();
        waitUntil([&] { return !tab.isRunning(); });
        const QList<int> numbers = frameNumbers(out);
        if (numbers.isEmpty())
            return 1;
        // The first frame at or after the start, the last before the end: frames every 0.04 s.
        const int first = int(std::ceil(start * 25 - 1e-6));
        const int last = int(std::ceil(end * 25 - 1e-6)) - 1;
        const int error = std::max(std::abs(numbers.first() - first),
                                   std::abs(numbers.last() - last));
        std::fprintf(stderr,
                     "cut %.2f-%.2f: frames %d-%d, expected %d-%d\n",
                     start,
                     end,
                     numbers.first(),
                     numbers.last(),
                     first,
                     last);
        worst = std::max(worst, error);
    }
    std::printf("max_frame_error=%d\n", worst);
    return 0;
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString mode = application.arguments().value(1);
    const QString clip = application.arguments().value(2);
    if (mode == u"grab")
        return grab(clip);
    if (mode == u"strip")
        return strip(clip);
    if (mode == u"accuracy")
        return accuracy();
    return 2;
}
