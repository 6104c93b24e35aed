#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

// A desktop notification through the freedesktop notification service. It is sent without
// waiting for an answer; where there is no such service, nothing happens.
void notifyDesktop(const QString &summary, const QString &body);

// Keeps the computer from going to sleep while jobs run, for all tabs together: the first hold
// asks the desktop's screen saver service and the system's login manager to hold off sleep,
// and the last release lets them go. Both are asked without waiting; a service that is missing
// or says no changes nothing.
class KeepAwake : public QObject
{
    Q_OBJECT
public:
    // One lives as long as the program's window; the tabs' job status finds it here. Null
    // when there is none (a tab built on its own holds nothing awake).
    static KeepAwake *instance();

    explicit KeepAwake(QObject *parent = nullptr);
    ~KeepAwake() override;

    void hold();
    void release();
    int holds() const { return m_holds; }

private:
    void ask();
    void letGo();

    int m_holds = 0;
    // Each ask belongs to one run of holds; an answer to an older run is let go at once.
    quint64 m_run = 0;
    std::optional<uint> m_screenSaverCookie;
    QDBusUnixFileDescriptor m_sleepLock;
};
