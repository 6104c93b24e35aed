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
    void awakeWhileAnyJobRuns();
    void allJobsEndBeforeTheAnswer();
    void missingOrRefusingServices();

private:
    std::unique_ptr<PrivateBus> m_bus;
};

void TestDesktop::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
}

void TestDesktop::cleanupTestCase()
{
    m_bus.reset();
}

void TestDesktop::notification()
{
    FakeNotifications notifications(*m_bus);
    notifyDesktop(QStringLiteral("12 files done, 1 failed"), QStringLiteral("Saved in /v/out"));
    QTRY_COMPARE(notifications.shown.size(), 1);
    QCOMPARE(notifications.shown.first(),
             (QStringList{QStringLiteral("12 files done, 1 failed"),
                          QStringLiteral("Saved in /v/out")}));
    QCOMPARE(notifications.apps.first(), QStringLiteral("Kettlereel/kettlereel"));
}

void TestDesktop::awakeWhileAnyJobRuns()
{
    FakeScreenSaver screenSaver(*m_bus);
    FakeLogin login(*m_bus);
    KeepAwake awake;

    awake.hold(); // one tab starts
    QTRY_COMPARE(screenSaver.held.size(), 1);
    QTRY_COMPARE(login.locks(), 1);
    QCOMPARE(login.what, QStringList{QStringLiteral("sleep:idle/block")});
    awake.hold(); // a second tab starts: nothing more is asked
    awake.release();
    QTest::qWait(100);
    QCOMPARE(screenSaver.asked, 1);
    QCOMPARE(screenSaver.held.size(), 1);
    QVERIFY(!login.allReleased());

    awake.release(); // the last job ends
    QTRY_VERIFY(screenSaver.held.isEmpty());
    QTRY_VERIFY(login.allReleased());
    QCOMPARE(awake.holds(), 0);
    awake.release(); // one release too many changes nothing
    QCOMPARE(awake.holds(), 0);
}

// The answers come after every job has ended: what they hold is let go at once.
void TestDesktop::allJobsEndBeforeTheAnswer()
{
    FakeScreenSaver screenSaver(*m_bus);
    FakeLogin login(*m_bus);
    KeepAwake awake;

    awake.hold();
    awake.release();
    QTRY_COMPARE(screenSaver.asked, 1);
    QTRY_COMPARE(login.locks(), 1);
    QTRY_VERIFY(screenSaver.held.isEmpty());
    QTRY_VERIFY(login.allReleased());

    // A later run is held as usual.
    awake.hold();
    QTRY_COMPARE(screenSaver.held.size(), 1);
    QTRY_COMPARE(login.locks(), 2);
    QVERIFY(!login.allReleased());
    awake.release();
    QTRY_VERIFY(screenSaver.held.isEmpty());
    QTRY_VERIFY(login.allReleased());
}

// The screen saver says no and there is no login manager at all: nothing breaks, and once the
// screen saver agrees, the next run is held.
void TestDesktop::missingOrRefusingServices()
{
    FakeScreenSaver screenSaver(*m_bus);
    screenSaver.refuse = true;
    KeepAwake awake;
    awake.hold();
    QTRY_COMPARE(screenSaver.asked, 1);
    awake.release();
    QTest::qWait(50);
    QCOMPARE(screenSaver.asked, 1); // a refusal is taken as the answer, not asked again

    screenSaver.refuse = false;
    awake.hold();
    QTRY_COMPARE(screenSaver.held.size(), 1);
    awake.release();
    QTRY_VERIFY(screenSaver.held.isEmpty());
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
