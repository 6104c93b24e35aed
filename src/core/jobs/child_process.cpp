// The rules of every child process.
#include "child_process.h"

#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

void dieWithParent(QProcess *process)
{
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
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

void killChild(QProcess *process)
{
    process->disconnect();
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(KILL_GRACE_MS);
}
