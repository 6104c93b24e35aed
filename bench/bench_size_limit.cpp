// The Compress tab's size limit on generated clips: busy (fresh noise in every frame), smooth
// (a moving test pattern) and still (one colour), each SECONDS long at 320x240, through the
// real tab and its job at limits of 10 and 16 MB, with the tab's default quality and preset.
//
//   bench_size_limit SECONDS
//
// Prints what the busy clip comes to without a limit (the tab's quality, CRF 23, with AAC sound),
// which must be well over both limits for the figures to mean anything; one line per clip and
// limit; then "max_ratio=… min_ratio_noisy=… crf_noisy_mb=…": the largest result over its
// limit, and the smallest over its limit on busy content.

#include "clip_support.h"
#include "core/media/size_limit.h"
#include "core/prefs.h"
#include "tabs/compress_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int seconds = application.arguments().value(1).toInt();
    if (seconds <= 0)
        return 2;
    QTemporaryDir dir;
    Prefs prefs(dir.filePath(QStringLiteral("prefs.json")));
    const QList<QPair<QString, QString>> clips = {
        {QStringLiteral("noisy"), busyPicture(seconds)},
        {QStringLiteral("smooth"),
         QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds)},
        {QStringLiteral("static"), stillPicture(seconds)},
    };
    for (const auto &[name, picture] : clips) {
        if (!makeLavfiClip(dir.filePath(name + QStringLiteral(".mp4")), picture, seconds))
            return 1;
    }

    CompressTab tab(nullptr, prefs, COLOURS, [](const QString &) {});
    tab.resize(900, 640);
    tab.show();
    tab.modeButton(SourceMode::Single)->setChecked(true);
    tab.outputPicker()->set(dir.filePath(QStringLiteral("out")));

    // What the busy clip comes to without a limit: the tab's own command, run directly.
    const QString plain = dir.filePath(QStringLiteral("plain.mp4"));
    QElapsedTimer clock;
    clock.start();
    QStringList command = tab.buildArgs(dir.filePath(QStringLiteral("noisy.mp4")), plain);
    command.replace(command.indexOf(QStringLiteral("pcm_s16le")), QStringLiteral("aac"));
    if (!runFfmpeg(command))
        return 1;
    const double crfNoisyMb = double(QFileInfo(plain).size()) / BYTES_PER_MB;
    std::printf("noisy without a limit: %.2f MB, %.0f s\n", crfNoisyMb, clock.elapsed() / 1000.0);

    double maxRatio = 0;
    double minNoisy = 1e9;
    for (const auto &[name, picture] : clips) {
        for (const int limitMb : {10, 16}) {
            tab.sizeLimitBox()->setCurrentIndex(
                tab.sizeLimitBox()->findData(int(SizeLimitChoice::Custom)));
            tab.customLimitEntry()->setValue(limitMb);
            tab.filePicker()->set(dir.filePath(name + QStringLiteral(".mp4")));
            QElapsedTimer clock;
            clock.start();
            tab.startButton()->click();
            while (tab.isRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = clock.elapsed() / 1000.0;
            const QString out = dir.filePath(QStringLiteral("out/%1_compressed.mp4").arg(name));
            const QString log = tab.log()->text();
            if (!log.contains(QStringLiteral("✅  Done"))) {
                std::fprintf(stderr,
                             "%s at %d MB failed:\n%s\n",
                             qPrintable(name),
                             limitMb,
                             qPrintable(log.right(2000)));
                return 1;
            }
            const double ratio = double(QFileInfo(out).size()) / double(limitMb * BYTES_PER_MB);
            const char *how = log.contains(QStringLiteral("once more at"))
                                  ? "second pass retried lower"
                              : log.contains(QStringLiteral("two passes instead"))
                                  ? "quality encode stopped, statistics, second pass"
                              : log.contains(QStringLiteral("a second pass"))
                                  ? "quality encode, second pass"
                                  : "quality encode kept";
            std::printf("%s at %d MB: %.2f MB, ratio %.3f, %.0f s, %s\n",
                        qPrintable(name),
                        limitMb,
                        double(QFileInfo(out).size()) / BYTES_PER_MB,
                        ratio,
                        seconds,
                        how);
            maxRatio = std::max(maxRatio, ratio);
            if (name == u"noisy")
                minNoisy = std::min(minNoisy, ratio);
            QFile::remove(out);
        }
    }
    std::printf("max_ratio=%.3f min_ratio_noisy=%.3f crf_noisy_mb=%.1f\n",
                maxRatio,
                minNoisy,
                crfNoisyMb);
    return 0;
}
