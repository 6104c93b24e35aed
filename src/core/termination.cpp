// Termination signals, handed to the event loop.
#include "termination.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the notifier reads end 0. Global because a signal handler gets
// no context of its own; −1 marks a pair not yet created.
int g_signalPipe[2] = {-1, -1};
constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Only what is safe in a signal handler: one byte down the pipe, and the default back.
void onSignal(int number)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    struct sigaction reset = {};
    reset.sa_handler = SIG_DFL;
    for (const int each : SIGNALS)
        ::sigaction(each, &reset, nullptr);
    errno = saved;
}

} // namespace

void onTerminationSignals(QObject *context, std::function<void()> handler)
{
    if (g_signalPipe[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier,
                     &QSocketNotifier::activated,
                     context,
                     [notifier, handler = std::move(handler)] {
                         char byte;
                         [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
                         // Off before the handler runs, so one registration calls it at most once,
                         // even if the handler runs an event loop of its own.
                         notifier->setEnabled(false);
                         handler();
                     });
    // Installed last: the pipe and its reader have to exist before a signal can arrive. SA_RESTART
    // lets interrupted system calls carry on where they can.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int each : SIGNALS)
        ::sigaction(each, &action, nullptr);
}
