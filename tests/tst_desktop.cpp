// Desktop notifications and keeping the computer awake, against stand-in services on a bus of
// the test's own.
#include "core/desktop.h"
#include "dbus_support.h"

#include <QTest>

#include <memory>

class TestDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notification();
    void awake_while_any_job_runs();
    void all_jobs_end_before_the_answer();
    void missing_or_refusing_services();

private:
    std::unique_ptr<PrivateBus> _bus;
};

void TestDesktop::initTestCase()
{
    _bus = std::make_unique<PrivateBus>();
}

void TestDesktop::cleanupTestCase()
{
    _bus.reset();
}

void TestDesktop::notification()
{
    FakeNotifications notifications(*_bus);
    notify_desktop(QStringLiteral("12 files done, 1 failed"), QStringLiteral("Saved in /v/out"));
    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown.first(),
             (QStringList{QStringLiteral("12 files done, 1 failed"),
                          QStringLiteral("Saved in /v/out")}));
    QCOMPARE(notifications.apps.first(), QStringLiteral("Kettlereel/kettlereel"));
}

void TestDesktop::awake_while_any_job_runs()
{
    FakeScreenSaver screen_saver(*_bus);
    FakeLogin login(*_bus);
    KeepAwake &awake = KeepAwake::instance();

    awake.hold(); // one tab starts
    QTRY_COMPARE(screen_saver.held.size(), 1);
    QTRY_COMPARE(login.locks(), 1);
    QCOMPARE(login.what, QStringList{QStringLiteral("sleep:idle/block")});
    awake.hold(); // a second tab starts: nothing more is asked
    awake.release();
    QTest::qWait(100);
    QCOMPARE(screen_saver.asked, 1);
    QCOMPARE(screen_saver.held.size(), 1);
    QVERIFY(!login.all_released());

    awake.release(); // the last job ends
    QTRY_VERIFY(screen_saver.held.isEmpty());
    QTRY_VERIFY(login.all_released());
    QCOMPARE(awake.holds(), 0);
    awake.release(); // one release too many changes nothing
    QCOMPARE(awake.holds(), 0);
}

// The answers come after every job has ended: what they hold is let go at once.
void TestDesktop::all_jobs_end_before_the_answer()
{
    FakeScreenSaver screen_saver(*_bus);
    FakeLogin login(*_bus);
    KeepAwake &awake = KeepAwake::instance();

    awake.hold();
    awake.release();
    QTRY_COMPARE(screen_saver.asked, 1);
    QTRY_COMPARE(login.locks(), 1);
    QTRY_VERIFY(screen_saver.held.isEmpty());
    QTRY_VERIFY(login.all_released());

    // A later run is held as usual.
    awake.hold();
    QTRY_COMPARE(screen_saver.held.size(), 1);
    QTRY_COMPARE(login.locks(), 2);
    QVERIFY(!login.all_released());
    awake.release();
    QTRY_VERIFY(screen_saver.held.isEmpty());
    QTRY_VERIFY(login.all_released());
}

// The screen saver says no and there is no login manager at all: nothing breaks, and once the
// screen saver agrees, the next run is held.
void TestDesktop::missing_or_refusing_services()
{
    FakeScreenSaver screen_saver(*_bus);
    screen_saver.refuse = true;
    KeepAwake &awake = KeepAwake::instance();
    awake.hold();
    QTRY_COMPARE(screen_saver.asked, 1);
    awake.release();
    QTest::qWait(50);
    QVERIFY(screen_saver.held.isEmpty());

    screen_saver.refuse = false;
    awake.hold();
    QTRY_COMPARE(screen_saver.held.size(), 1);
    awake.release();
    QTRY_VERIFY(screen_saver.held.isEmpty());
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
