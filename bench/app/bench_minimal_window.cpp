// The yardstick for the start-up benchmark: the least a Qt 6 widgets program does to map one
// window. Built twice, once also linking libcurl, to tell what the library alone costs at start.
#include <QApplication>
#include <QWidget>

#ifdef SONDREL_BENCH_WITH_CURL
#include <curl/curl.h>
#endif

int main(int argc, char** argv) {
#ifdef SONDREL_BENCH_WITH_CURL
    // One call keeps the library among the program's needed ones; it only reads a string.
    if (!curl_version())
        return 1;
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 480);
    window.show();
    return app.exec();
}
