// A stand-in file manager for the tests: owns org.freedesktop.FileManager1 on the session
// bus, prints "ready" once it does, and prints every URI that ShowItemProperties receives.
// With --silent it never answers a call, as a file manager that hangs.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <cstdio>

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool Silent = false;

public slots:
    void ShowItemProperties(const QStringList& uris, const QString& startupId,
                            const QDBusMessage& message) {
        Q_UNUSED(startupId);
        if (Silent)
            message.setDelayedReply(true); // and never sent
        for (const QString& uri : uris)
            std::printf("ShowItemProperties %s\n", uri.toUtf8().constData());
        std::fflush(stdout);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileManager manager;
    manager.Silent = app.arguments().contains(QStringLiteral("--silent"));
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        std::fprintf(stderr, "fake file manager: cannot own the name on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeFileManager.moc"
