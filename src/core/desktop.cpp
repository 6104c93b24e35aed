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

// Calls a method without blocking; `on_reply` runs with the answer, or not at all when the bus
// is not there.
template<typename Reply>
void call_async(const QDBusConnection &bus,
                const QDBusMessage &message,
                QObject *context,
                std::function<void(const Reply &)> on_reply)
{
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     context,
                     [watcher, on_reply = std::move(on_reply)] {
                         watcher->deleteLater();
                         on_reply(Reply(*watcher));
                     });
}

QDBusMessage screen_saver_call(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                          method);
}

} // namespace

void notify_desktop(const QString &summary, const QString &body)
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
    message << APP_NAME << uint(0) << APP_ID << summary << body << QStringList() << hints
            << int(-1);
    // The answer (the notification's number) is of no use to us.
    bus.send(message);
}

KeepAwake &KeepAwake::instance()
{
    static KeepAwake keep_awake;
    return keep_awake;
}

void KeepAwake::hold()
{
    if (_holds++ == 0)
        _ask();
}

void KeepAwake::release()
{
    if (_holds == 0)
        return;
    if (--_holds == 0)
        _let_go();
}

void KeepAwake::_ask()
{
    const quint64 run = ++_run;

    QDBusMessage inhibit = screen_saver_call(QStringLiteral("Inhibit"));
    inhibit << APP_NAME << WHY_AWAKE;
    const auto on_cookie = [this, run](const QDBusPendingReply<uint> &reply) {
        if (reply.isError())
            return;
        if (run == _run && _holds > 0) {
            _screen_saver_cookie = reply.value();
            return;
        }
        // Every job ended while the desktop was answering.
        QDBusMessage uninhibit = screen_saver_call(QStringLiteral("UnInhibit"));
        uninhibit << reply.value();
        QDBusConnection::sessionBus().send(uninhibit);
    };
    call_async<QDBusPendingReply<uint>>(QDBusConnection::sessionBus(), inhibit, this, on_cookie);

    // The login manager holds off sleep for as long as we keep the descriptor it gives.
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral(
                                                           "org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    lock << QStringLiteral("sleep:idle") << APP_NAME << WHY_AWAKE << QStringLiteral("block");
    const auto on_lock = [this, run](const QDBusPendingReply<QDBusUnixFileDescriptor> &reply) {
        // An answer to an older run is dropped here, which closes its descriptor.
        if (!reply.isError() && run == _run && _holds > 0)
            _sleep_lock = reply.value();
    };
    call_async<QDBusPendingReply<QDBusUnixFileDescriptor>>(QDBusConnection::systemBus(),
                                                           lock,
                                                           this,
                                                           on_lock);
}

void KeepAwake::_let_go()
{
    ++_run;
    if (_screen_saver_cookie) {
        QDBusMessage uninhibit = screen_saver_call(QStringLiteral("UnInhibit"));
        uninhibit << *_screen_saver_cookie;
        QDBusConnection::sessionBus().send(uninhibit);
        _screen_saver_cookie.reset();
    }
    _sleep_lock = QDBusUnixFileDescriptor();
}
