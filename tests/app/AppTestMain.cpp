// Entry of the main-window tests: a headless QApplication titled as the program's.
#include <QApplication>

#include <gtest/gtest.h>

#include "ApplicationTitle.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Sondrel"));
    return RUN_ALL_TESTS();
}
