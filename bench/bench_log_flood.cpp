// 200,000 lines from the fake tool through FFmpegRunner into a shown LogPanel, beside the
// same lines piped into cat and thrown away. Prints both times and the longest time the
// event loop went without a turn while the log filled.
//
// Needs the fake tool on the search path as "fake_tool" (bench/run sees to it).

#include "core/media/ffmpeg_runner.h"
#include "stall_meter.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

static constexpr int LINES = 200000;

static double catMs()
{
    QProcess tool;
    QProcess cat;
    tool.setStandardOutputProcess(&cat);
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    cat.start(QStringLiteral("cat"), {});
    tool.start(QStringLiteral("fake_tool"), {});
    tool.waitForFinished(-1);
    cat.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

int main(int argc, char *argv[])
{
    qputenv("FAKE_TOOL_LINES", QByteArray::number(LINES));
    QApplication application(argc, argv);

    QWidget window;
    window.resize(900, 400);
    auto *layout = new QVBoxLayout(&window);
    auto *log = new LogPanel(&window, 20);
    layout->addWidget(log);
    window.show();

    StallMeter stalls;
    double flood_ms = 0;
    int received = 0;
    FFmpegRunner runner(QStringLiteral("fake_tool"));
    QElapsedTimer clock;
    QTimer::singleShot(200, [&] {
        clock.start();
        stalls.start();
        runner.run(
            {},
            [&](const QString &line) {
                ++received;
                log->append(line);
            },
            [&](bool) {
                stalls.stop();
                log->text(); // the last pending lines reach the panel
                flood_ms = clock.nsecsElapsed() / 1e6;
                QCoreApplication::quit();
            });
    });
    application.exec();

    const double referenceMs = catMs();
    std::printf("lines=%d flood_ms=%.1f cat_ms=%.1f max_stall_ms=%.1f\n",
                received,
                flood_ms,
                referenceMs,
                stalls.maxStallMs());
    return received == LINES ? 0 : 1;
}
