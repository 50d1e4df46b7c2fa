#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include "SessionBus.h"

namespace {

class DbusDesktopNotifier : public DesktopNotifier {
public:
    void Notify(const QString& summary, const QString& body) override {
        std::optional<QDBusConnection> running = RunningSessionBus();
        if (!running)
            return;
        QDBusConnection& bus = *running;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Application name, id to replace (none), icon, summary, body, actions, hints and
        // the server's default expiry.
        call << QStringLiteral("Sondrel") << uint(0) << QStringLiteral("sondrel") << summary << body
             << QStringList() << QVariantMap() << int(-1);
        // The answer (the notification's id, or an error with no service) is of no use: the
        // pending call is dropped, so nothing waits for it.
        bus.asyncCall(call);
    }
};

} // namespace

std::unique_ptr<DesktopNotifier> SystemDesktopNotifier() {
    return std::make_unique<DbusDesktopNotifier>();
}
