// Shows the windows with lab hosts in them and saves each as a PNG: the main window after a
// ping, the Watch Route window on the lab's scripted path, the monitor window with three lab
// hosts (one slow, one down), and the about box. Lab addresses only: run inside the lab
// (scripts/screenshots.sh), never on a real network.
//
//   sondrel_window_screenshots OUTPUT_DIR [--dark]
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "About.h"
#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "Lab.h"
#include "LabPeer.h"
#include "MonitorWindow.h"
#include "RecordingDesktopOpener.h"
#include "RecordingNotifier.h"
#include "RecordingSoundPlayer.h"
#include "RetiredThreads.h"
#include "RouteWatchWindow.h"
#include "ScriptedPath.h"
#include "sdMainForm.h"

namespace {

// Dark colours for the Fusion style; the three Disabled entries give greyed-out text a mid grey so
// disabled controls stay readable against the dark window colour.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(225, 225, 225);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 42));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(60, 60, 64));
    p.setColor(QPalette::Mid, QColor(80, 80, 84));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

// Polls done every 50 ms, and QTest::qWait keeps the event loop running meanwhile, so the windows'
// timers and replies still get handled; returns false once more than timeoutMs has passed. Callers
// here go on to grab the window either way.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Waits 300 ms so queued repaints are drawn, then grabs the widget and writes it; the image format
// follows the file's suffix, here .png. The result is printed and returned so main can fold it
// into its exit code.
bool Save(QWidget* window, const QString& path) {
    QTest::qWait(300); // the last repaint
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks a usage or setup error, apart from 1, which means a screenshot failed.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [--dark]\n", argv[0]);
        return 2;
    }
    // Only the presence of SONDREL_IN_LAB is checked, not its value.
    if (!std::getenv("SONDREL_IN_LAB")) {
        std::fprintf(stderr, "%s: runs inside the lab only (tests/lab/run-in-lab.sh)\n", argv[0]);
        return 2;
    }
    // --dark is recognised only as the second argument; anything else there is ignored.
    const bool dark = argc > 2 && std::strcmp(argv[2], "--dark") == 0;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Fusion with a fixed palette keeps the pictures independent of the desktop theme: light runs
    // use Fusion's standard palette, not the system one.
    QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The suffix lets a light run and a dark run share one folder, e.g. main-window.png beside
    // main-window-dark.png.
    const QString suffix = dark ? QStringLiteral("-dark") : QString();
    bool ok = true;

    // These names are what the later steps resolve: target.lab for Watch Route, and web.lab,
    // far.lab and gone.lab for the monitor.
    lab::WriteHosts("127.0.0.1\tlocalhost\n198.51.100.50\ttarget.lab\n"
                    "198.51.100.61\tweb.lab\n198.51.100.62\tfar.lab\n198.51.100.63\tgone.lab\n");
    LabPeer peer;
    scripted_path::Script(peer, 1000);
    peer.Echo("198.51.100.60", 12);
    peer.Echo("198.51.100.61", 3);
    peer.Echo("198.51.100.62", 180);
    peer.Silent("198.51.100.63");

    {
        // The block ends before JoinAll, so the form, the monitor's data folder and the about box
        // are all destroyed first.
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_shared<RecordingSoundPlayer>();
        services.Opener = std::make_unique<RecordingDesktopOpener>();
        TsdMainForm form(std::move(services));
        form.show();
        QTest::qWaitForWindowExposed(&form);
        // The ping gets only the 300 ms inside Save to finish before the grab.
        form.AddressEdit->setText(QStringLiteral("198.51.100.60"));
        form.PingBtnClick();
        ok &= Save(&form, out.filePath(QStringLiteral("main-window%1.png").arg(suffix)));

        // Queues the answer for the host prompt that Watch Route asks for, so no dialog waits for
        // input.
        InputQueryAnswers::Push(QStringLiteral("target.lab"));
        form.WatchRoute1->trigger();
        // value(0) yields null when no watch window opened, and that counts as a failure.
        if (RouteWatchWindow* watch = form.WatchWindows().value(0)) {
            // A short interval lets 60 rounds finish well inside the 30000 ms wait.
            watch->IntervalBox->setValue(0.2);
            WaitUntil([&] { return watch->Table().Rounds() >= 60; }, 30000);
            watch->RefreshViews();
            ok &= Save(watch, out.filePath(QStringLiteral("watch-route%1.png").arg(suffix)));
            watch->close();
        } else {
            ok = false;
        }

        QTemporaryDir data;
        MonitorWindow::Setup setup;
        setup.dbPath = data.filePath(QStringLiteral("monitor.db")).toStdString();
        // At 500 ms per round, 40 rounds need about 20 s of the 40 s allowed; the 400 ms timeout
        // ends each wait for gone.lab before the next round starts.
        setup.intervalMs = 500;
        setup.timeoutMs = 400;
        setup.notifier = std::make_shared<RecordingNotifier>();
        // Deletes itself when closed.
        auto* monitor = new MonitorWindow(setup);
        monitor->show();
        QTest::qWaitForWindowExposed(monitor);
        monitor->AddHosts(QStringLiteral("web.lab far.lab gone.lab"));
        WaitUntil([&] { return monitor->Rounds() >= 40; }, 40000);
        monitor->RefreshViews();
        ok &= Save(monitor, out.filePath(QStringLiteral("monitor%1.png").arg(suffix)));
        monitor->close();
        // Gives the event loop time to carry out the window's deletion after close.
        QTest::qWait(100);

        RecordingSoundPlayer quiet;
        RecordingDesktopOpener opener;
        // The sound player and opener are declared before the box, so they outlive it.
        TAboutBox about(quiet, opener);
        about.show();
        QTest::qWaitForWindowExposed(&about);
        ok &= Save(&about, out.filePath(QStringLiteral("about%1.png").arg(suffix)));
        about.hide();
    }
    // Returns 0 only if all four saves succeeded and the watch window opened.
    RetiredThreads::Instance().JoinAll();
    return ok ? 0 : 1;
}
