// Program entry: the application object, the main window, the message loop.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ApplicationTitle.h"
#include "sdMainForm.h"

int main(int argc, char** argv) {
    // Answered before any window system is needed, so it works on a console.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Sondrel %s\n", SONDREL_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(SONDREL_VERSION));
    QCoreApplication::processEvents();

    SetApplicationTitle(QStringLiteral("Sondrel"));
    // FormCreate runs in here, before the window is shown.
    TsdMainForm mainForm;
    mainForm.show();
    return app.exec();
}
