// Program entry: the splash window first, then the application object's title, the main
// window and the message loop.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>

#include "ApplicationTitle.h"
#include "HeapSettings.h"
#include "RetiredThreads.h"
#include "SondrelVersion.h"
#include "SoundModule.h"
#include "SplashScreen.h"
#include "WindowSettings.h"
#include "sdMainForm.h"

int main(int argc, char** argv) {
    // Answered before any window system is needed, so it works on a console.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Sondrel %s\n", SONDREL_VERSION);
            return 0;
        }
    }

    UseOwnPagesForLargeBlocks();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(SONDREL_VERSION));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Sondrel"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/sondrel-32.png"));
    icon.addFile(QStringLiteral(":/icons/sondrel-48.png"));
    QApplication::setWindowIcon(icon);

    // One player for the whole program: a new sound cuts off the one still playing.
    const auto sound = std::make_shared<ModuleSoundPlayer>();

    // Hidden by the main window one second after it shows; freed at the end of main.
    const auto splash = std::make_unique<TSplashForm>(sound);
    QCoreApplication::processEvents();
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();

    SetApplicationTitle(QStringLiteral("Sondrel"));
    int code = 0;
    {
        TsdMainForm::Services services;
        services.Sound = sound;
        services.Settings = UserWindowSettings();
        // FormCreate runs in here, before the window is shown.
        TsdMainForm mainForm(std::move(services));
        mainForm.SetSplashForm(splash.get());
        mainForm.show();
        code = app.exec();
    }
    // The threads of closed Watch Route windows end within the helper's answer bound.
    RetiredThreads::Instance().JoinAll();
    return code;
}
