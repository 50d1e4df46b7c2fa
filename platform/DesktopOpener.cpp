#include "DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

constexpr int kFileManagerTimeoutMs = 3000;

class QtDesktopOpener : public DesktopOpener {
public:
    bool OpenUrl(const QString& url) override {
        return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    }

    bool StartDetached(const QString& program) override {
        return QProcess::startDetached(program, {});
    }

    bool ShowItemProperties(const QString& path) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // With no file manager on the bus the bus itself answers at once.
        const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }
};

} // namespace

std::unique_ptr<DesktopOpener> SystemDesktopOpener() {
    return std::make_unique<QtDesktopOpener>();
}
