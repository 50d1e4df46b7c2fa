#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Sondrel");
    QWidget window;
    window.setWindowTitle("Sondrel");
    window.resize(396, 320);
    window.show();
    return app.exec();
}
