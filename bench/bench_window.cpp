// Opens the main window ("app") or a bare Qt window of the same size ("bare") and prints the
// wall-clock time of its first finished paint, in nanoseconds since the epoch, so the caller
// can subtract the moment it started the process. With "--rss" it then idles for a second
// and prints its resident memory in MiB.

#include "app/app.h"
#include "core/prefs.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

static long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static double rssMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool rss)
        : m_rss(rss)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Stamp once this paint pass has been flushed to the screen.
            QTimer::singleShot(0, [this] {
                std::printf("first_paint_ns=%lld\n", nowNs());
                std::fflush(stdout);
                if (!m_rss) {
                    QCoreApplication::quit();
                    return;
                }
                QTimer::singleShot(1000, [] {
                    std::printf("idle_rss_mib=%.1f\n", rssMib());
                    QCoreApplication::quit();
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_rss;
    bool m_seen = false;
};

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool bare = argc > 1 && qstrcmp(argv[1], "bare") == 0;
    const bool rss = argc > 2 && qstrcmp(argv[2], "--rss") == 0;

    Prefs prefs;
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Bare"));
        window->resize(900, 680);
    } else {
        window = std::make_unique<App>(prefs);
    }
    FirstPaint watcher(rss);
    window->installEventFilter(&watcher);
    window->show();
    return application.exec();
}
