// Desktop notifications on a private session bus: one sent reaches a stand-in notification
// service with its summary and body; with no service on the bus, or no bus at all, sending
// fails nothing and waits for nothing; where no bus runs, none is asked for.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "DesktopNotifier.h"
#include "DesktopOpener.h"
#include "SessionBus.h"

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

namespace {

// Sets or clears one environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Whether Qt made its session bus connection, connected or not (it keeps it under this name
// once asked; a name never made has none).
bool QtAskedForTheSessionBus() {
    return !QDBusConnection(QStringLiteral("qt_default_session_bus")).name().isEmpty();
}

} // namespace

// Run with no bus address: where no bus runs, none is asked for (on X11 that would start a
// bus daemon that outlives the program). A bus at $XDG_RUNTIME_DIR/bus, or an address, is.
TEST(SessionBus, NoneIsAskedForWhereNoneRuns) {
    const ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string dir = runtime.path().toStdString();
    {
        const ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_FALSE(SessionBusRuns());
    }
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", dir.c_str());
    EXPECT_FALSE(SessionBusRuns()) << "no bus socket";
    {
        std::FILE* plain = std::fopen((dir + "/bus").c_str(), "w");
        ASSERT_NE(plain, nullptr);
        std::fclose(plain);
        EXPECT_FALSE(SessionBusRuns()) << "a plain file is no bus";
        std::remove((dir + "/bus").c_str());
    }

    const auto notifier = SystemDesktopNotifier();
    notifier->Notify(QStringLiteral("a.lab is Down"), QStringLiteral("no bus"));
    bool answered = false, shown = true;
    SystemDesktopOpener()->ShowItemProperties(QStringLiteral("/tmp"), [&](bool ok) {
        answered = true;
        shown = ok;
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(QtAskedForTheSessionBus());

    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir + "/bus";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_TRUE(SessionBusRuns()) << "the user's bus socket";
        ::close(fd);
    }
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_TRUE(SessionBusRuns()) << "an address given";
    // Where a bus is named, it is asked for (and here found missing): what the check above
    // would have seen.
    notifier->Notify(QStringLiteral("a.lab is Up"), QStringLiteral("a bus named"));
    EXPECT_TRUE(QtAskedForTheSessionBus());
}
