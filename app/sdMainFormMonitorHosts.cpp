// Tools > Monitor Hosts...: the one window of its own that monitors many hosts.
#include "sdMainForm.h"

#include "MonitorWindow.h"

void TsdMainForm::MonitorHosts1Click() {
    if (MonitorWindow* open = MonitorHostsWindow()) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    // A child of this window (a window of its own all the same), so it does not outlive it.
    MonitorWindow::Setup setup;
    setup.settings = settings_;
    auto* window = new MonitorWindow(std::move(setup), this);
    window->show();
}

MonitorWindow* TsdMainForm::MonitorHostsWindow() const {
    // A closed one is deleted later; it no longer counts.
    for (MonitorWindow* window : findChildren<MonitorWindow*>(Qt::FindDirectChildrenOnly))
        if (window->isVisible())
            return window;
    return nullptr;
}
