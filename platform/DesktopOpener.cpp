/*
 * Opens URLs through QDesktopServices and starts programs detached without arguments. It asks the
 * file manager for a properties sheet over the session bus with an asynchronous call, and its
 * answer reaches the callback through a watcher.
 */
#include "DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "SessionBus.h"

namespace {

// After this time the pending call finishes with an error, and done gets false.
constexpr int kFileManagerTimeoutMs = 3000;

class QtDesktopOpener : public DesktopOpener {
public:
    bool OpenUrl(const QString& url) override {
        // Tolerant mode corrects common mistakes in typed text instead of rejecting it.
        return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    }

    bool StartDetached(const QString& program) override {
        return QProcess::startDetached(program, {});
    }

    void ShowItemProperties(const QString& path, std::function<void(bool)> done) override {
        std::optional<QDBusConnection> running = RunningSessionBus();
        if (!running) {
            // With no session bus the callback runs before this method returns.
            done(false);
            return;
        }
        QDBusConnection& bus = *running;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
        // The method takes a list of file URIs and a startup id, which is left empty.
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // With no file manager on the bus the bus itself answers at once; a slow one is
        // waited for without holding the window, until the time is up.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
        // The watcher is the connection's context and deletes itself only once finished, so the
        // lambda and done live until the answer or the timeout.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             done(!finished->isError());
                         });
    }
};

} // namespace

std::unique_ptr<DesktopOpener> SystemDesktopOpener() {
    return std::make_unique<QtDesktopOpener>();
}
