// The rules of every child process.
#include "child_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

void dieWithParent(QProcess *process)
{
    process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A join opens every one of its clips at once: a few thousand need more files open than
        // the usual soft limit of 1024, and the hard limit is there for the asking.
        struct rlimit files;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    });
}

void stopChild(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    // A child that ignores the request must not outlive its job. The timer goes with the
    // process object, and killing a child that has ended does nothing.
    QTimer::singleShot(KILL_GRACE_MS, process, [process] { process->kill(); });
}

namespace {

// How often a wait on another thread looks at its stop flag.
constexpr int STOP_POLL_MS = 100;

bool killAndWait(QProcess *process)
{
    process->kill();
    return process->waitForFinished(KILL_WAIT_MS) || process->state() == QProcess::NotRunning;
}

} // namespace

bool killChild(QProcess *process)
{
    process->disconnect();
    if (process->state() == QProcess::NotRunning || killAndWait(process))
        return true;
    // QProcess's destructor would wait half a minute for it.
    process->setParent(nullptr);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return false;
}

bool waitForChild(std::unique_ptr<QProcess> &process, int timeoutMs, const std::atomic<bool> *stop)
{
    QElapsedTimer clock;
    clock.start();
    while (process->state() != QProcess::NotRunning) {
        if (clock.hasExpired(timeoutMs) || (stop && stop->load())) {
            if (!killAndWait(process.get()))
                (void) process.release(); // QProcess's destructor would wait half a minute for it
            return false;
        }
        process->waitForFinished(STOP_POLL_MS);
    }
    return true;
}
