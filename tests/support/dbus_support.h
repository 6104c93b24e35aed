#pragma once

// A private message bus for the tests, and stand-ins for the desktop services on it: the
// notification service, the screen saver and the login manager.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// A bus of the test's own, with no services that start by themselves. Both the session and the
// system bus addresses point at it; make one before anything touches a bus.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bus configuration");
        // Any bus client may own any name; nothing is started on demand.
        file.write(QStringLiteral("<busconfig>"
                                  "<type>session</type>"
                                  "<listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth>"
                                  "<policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/>"
                                  "</policy>"
                                  "</busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        // The daemon forks away, so the tests' check for children left behind doesn't see it.
        QProcess launcher;
        launcher.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config,
                        QStringLiteral("--fork"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--print-pid=1")});
        if (!launcher.waitForFinished(10000) || launcher.exitCode() != 0)
            qFatal("dbus-daemon did not start");
        const QStringList lines = QString::fromUtf8(launcher.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() < 2)
            qFatal("dbus-daemon did not say where it listens");
        address = lines.at(0).trimmed();
        m_pid = lines.at(1).trimmed().toInt();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("services"));
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }

    // The connection the stand-in services are served on.
    QDBusConnection services() const
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("services"));
    }

    // Serves `object` at `path` under the well-known `service` name.
    void serve(QObject *object, const QString &path, const QString &service) const
    {
        QDBusConnection connection = services();
        // A stand-in that isn't there would pass every test of a missing service.
        if (!connection.registerObject(path, object, QDBusConnection::ExportAllSlots)
            || !connection.registerService(service))
            qFatal("cannot serve %s on the private bus", qPrintable(service));
    }

    QString address;

private:
    QTemporaryDir m_dir;
    pid_t m_pid = 0;
};

class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(const PrivateBus &bus)
    {
        bus.serve(this,
                  QStringLiteral("/org/freedesktop/Notifications"),
                  QStringLiteral("org.freedesktop.Notifications"));
    }

    // Summary and body of each notification shown, and the app's name and entry.
    QList<QStringList> shown;
    QStringList apps;

public slots:
    uint Notify(const QString &appName,
                uint,
                const QString &,
                const QString &summary,
                const QString &body,
                const QStringList &,
                const QVariantMap &hints,
                int)
    {
        shown << QStringList{summary, body};
        apps << appName + QLatin1Char('/')
                    + hints.value(QStringLiteral("desktop-entry")).toString();
        return uint(shown.size());
    }
};

class FakeScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(const PrivateBus &bus)
    {
        bus.serve(this,
                  QStringLiteral("/org/freedesktop/ScreenSaver"),
                  QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    bool refuse = false;
    QSet<uint> held;
    int asked = 0;

public slots:
    uint Inhibit(const QString &, const QString &)
    {
        ++asked;
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return 0;
        }
        held.insert(uint(asked));
        return uint(asked);
    }
    void UnInhibit(uint cookie) { held.remove(cookie); }
};

// Hands out the write end of a pipe for each sleep lock, as the login manager hands out a
// descriptor; a lock is let go when every copy of it has been closed.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogin(const PrivateBus &bus)
    {
        bus.serve(this,
                  QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogin() override
    {
        for (int fd : std::as_const(m_readEnds))
            ::close(fd);
    }

    QStringList what;
    int locks() const { return int(m_readEnds.size()); }
    // Whether every lock handed out so far has been let go.
    bool allReleased() const
    {
        for (int fd : m_readEnds) {
            char byte;
            if (::read(fd, &byte, 1) != 0)
                return false; // still open somewhere: the read would block
        }
        return true;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &kinds,
                                    const QString &,
                                    const QString &,
                                    const QString &mode)
    {
        what << kinds + QLatin1Char('/') + mode;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        m_readEnds << fds[0];
        QDBusUnixFileDescriptor lock(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return lock;
    }

private:
    QList<int> m_readEnds;
};
