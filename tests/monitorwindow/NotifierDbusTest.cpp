// Desktop notifications on a private session bus: one sent reaches a stand-in notification
// service with its summary and body; with no service on the bus, or no bus at all, sending
// fails nothing and waits for nothing.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "DesktopNotifier.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Run under dbus-run-session with the tests' own bus configuration.
class NotifierOnBus : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService))
            << "the private bus must start without a notification service";
    }
    void TearDown() override {
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished(5000);
        }
    }
    QString NextServiceLine() {
        if (!QTest::qWaitFor([&] { return service.canReadLine(); }, 10000))
            return QStringLiteral("(nothing)");
        return QString::fromUtf8(service.readLine().trimmed());
    }
    QProcess service;
};

TEST_F(NotifierOnBus, TheServiceSeesEachNotificationAndNoneIsMissedWithoutIt) {
    const auto notifier = SystemDesktopNotifier();
    // No service yet: the bus answers the call with an error no one waits for.
    notifier->Notify(QStringLiteral("lost.lab is Down"), QStringLiteral("before the service"));
    QTest::qWait(100);

    service.start(QStringLiteral(FAKE_NOTIFICATION_SERVICE), {});
    ASSERT_TRUE(service.waitForStarted(5000));
    ASSERT_TRUE(service.waitForReadyRead(10000));
    ASSERT_EQ(service.readLine().trimmed(), QByteArray("ready"));

    notifier->Notify(QStringLiteral("a.lab is Down"),
                     QStringLiteral("a.lab (198.51.100.10) went from Up to Down at 01:02:03."));
    EXPECT_EQ(NextServiceLine(),
              QStringLiteral("Notify a.lab is Down|a.lab (198.51.100.10) went from Up to Down at "
                             "01:02:03."));
    notifier->Notify(QStringLiteral("a.lab is Up"), QStringLiteral("back"));
    EXPECT_EQ(NextServiceLine(), QStringLiteral("Notify a.lab is Up|back"));
    QTest::qWait(200);
    EXPECT_FALSE(service.canReadLine()) << "one Notify each";
}

// Run with DBUS_SESSION_BUS_ADDRESS pointing nowhere.
TEST(NotifierWithoutBus, NotifyingDoesNothingAndFailsNothing) {
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
    const auto notifier = SystemDesktopNotifier();
    notifier->Notify(QStringLiteral("a.lab is Down"), QStringLiteral("no one listens"));
    notifier->Notify(QStringLiteral("a.lab is Up"), QStringLiteral("no one listens"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
}

} // namespace
