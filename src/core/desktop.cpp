// Desktop notifications and the keep-awake hold, over D-Bus.
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <functional>

namespace {

const QString APP_NAME = QStringLiteral("Kettlereel");
// The name of the installed desktop entry and icon.
const QString APP_ID = QStringLiteral("kettlereel");
const QString WHY_AWAKE = QStringLiteral("Converting files");

// Calls a method without blocking; `onReply` runs with the answer, or not at all when the bus
// is not there.
template<typename Reply>
void callAsync(const QDBusConnection &bus,
               const QDBusMessage &message,
               QObject *context,
               std::function<void(const Reply &)> onReply)
{
    if (!bus.isConnected())
        return;
    // Being a child of `context`, the watcher goes with it. An answer that comes after `context`
    // is destroyed therefore never reaches `onReply`, whose captures may point into that object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     context,
                     [watcher, onReply = std::move(onReply)] {
                         // Deletion waits for the event loop because this runs inside the
                         // watcher's own signal, and the next line still reads the answer from it.
                         watcher->deleteLater();
                         onReply(Reply(*watcher));
                     });
}

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                          method);
}

} // namespace

void notifyDesktop(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                         QStringLiteral("/org/freedesktop/Notifications"),
                                         QStringLiteral("org.freedesktop.Notifications"),
                                         QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), APP_ID}};
    // The D-Bus signature is fixed, so order and integer types matter: `uint(0)` replaces no
    // earlier notification, the empty list offers no action buttons, and -1 leaves the display
    // time to the desktop.
    message << APP_NAME << uint(0) << APP_ID << summary << body << QStringList() << hints
            << int(-1);
    // The answer (the notification's number) is of no use to us.
    bus.send(message);
}

// The KeepAwake made last, or null when there is none; it is not owned here.
static KeepAwake *g_keepAwake = nullptr;

KeepAwake::KeepAwake(QObject *parent)
    : QObject(parent)
{
    g_keepAwake = this;
}

KeepAwake::~KeepAwake()
{
    // However many holds are left, one `letGo()` ends them, since they share a single request.
    if (m_holds > 0)
        letGo();
    if (g_keepAwake == this)
        g_keepAwake = nullptr;
}

KeepAwake *KeepAwake::instance()
{
    return g_keepAwake;
}

void KeepAwake::hold()
{
    // Holds are counted, and the desktop hears only of the first and the last: hold, hold,
    // release, release asks at 0 to 1 and lets go at 1 to 0.
    if (m_holds++ == 0)
        ask();
}

void KeepAwake::release()
{
    // A release without a hold is ignored, so the count can't slip and the next hold still starts
    // from zero.
    if (m_holds == 0)
        return;
    if (--m_holds == 0)
        letGo();
}

void KeepAwake::ask()
{
    // Answers come later, so each carries the number of the run that asked. If hold, release, hold
    // happens before any answer, the runs count 1, 2, 3: the cookie for 1 is handed back and the
    // one for 3 is kept.
    const quint64 run = ++m_run;

    QDBusMessage inhibit = screenSaverCall(QStringLiteral("Inhibit"));
    inhibit << APP_NAME << WHY_AWAKE;
    const auto onCookie = [this, run](const QDBusPendingReply<uint> &reply) {
        if (reply.isError())
            return;
        if (run == m_run && m_holds > 0) {
            m_screenSaverCookie = reply.value();
            return;
        }
        // Every job ended while the desktop was answering.
        QDBusMessage uninhibit = screenSaverCall(QStringLiteral("UnInhibit"));
        uninhibit << reply.value();
        QDBusConnection::sessionBus().send(uninhibit);
    };
    callAsync<QDBusPendingReply<uint>>(QDBusConnection::sessionBus(), inhibit, this, onCookie);

    // The login manager holds off sleep for as long as we keep the descriptor it gives.
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral(
                                                           "org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    // Covers both sleep and the idle action; "block" forbids them while the lock is held, where
    // "delay" would only postpone sleep briefly.
    lock << QStringLiteral("sleep:idle") << APP_NAME << WHY_AWAKE << QStringLiteral("block");
    const auto onLock = [this, run](const QDBusPendingReply<QDBusUnixFileDescriptor> &reply) {
        // An answer to an older run is dropped here, which closes its descriptor.
        if (!reply.isError() && run == m_run && m_holds > 0)
            m_sleepLock = reply.value();
    };
    callAsync<QDBusPendingReply<QDBusUnixFileDescriptor>>(QDBusConnection::systemBus(),
                                                          lock,
                                                          this,
                                                          onLock);
}

void KeepAwake::letGo()
{
    // Makes answers still under way outdated, even if a new hold begins before they arrive.
    ++m_run;
    // Empty if the desktop refused or has not answered yet; in the second case `onCookie` gives
    // the late cookie back.
    if (m_screenSaverCookie) {
        QDBusMessage uninhibit = screenSaverCall(QStringLiteral("UnInhibit"));
        uninhibit << *m_screenSaverCookie;
        QDBusConnection::sessionBus().send(uninhibit);
        m_screenSaverCookie.reset();
    }
    // Dropping our copy of the descriptor closes it, which is how the login manager learns that
    // the lock is over; there is no call to undo it.
    m_sleepLock = QDBusUnixFileDescriptor();
}
