// Tools > Watch Route...: the window of its own that watches a route.
#include "sdMainForm.h"

#include "Clipper.h"
#include "RangeScan.h"
#include "RouteWatchWindow.h"
#include "Target.h"

namespace {

constexpr char kWatchCaption[] = "Sondrel Watch Route";
constexpr char kWatchPrompt[] = "Enter the domain or IP to watch the route to:";

} // namespace

void TsdMainForm::WatchRoute1Click() {
    std::string typed;
    if (!InputQuery(kWatchCaption, kWatchPrompt, typed))
        return;
    typed = TrimSpaces(typed);
    // The lookup lets the window's events through: busy meanwhile, as around every command,
    // so that nothing the user starts runs nested inside it.
    BeginBusy();
    Target host = ReadHostTarget(typed);
    try {
        ResolveTarget(host, AddressFamilyChoice::PreferIPv4);
    } catch (...) {
        EndBusy();
        throw;
    }
    EndBusy();
    if (!host.Resolved()) {
        ShowErrorBox(kRangeInputErrorCaption, "Unknown host " + typed + ".");
        return;
    }
    RouteWatchWindow::Setup setup;
    setup.target = host.address;
    setup.typed = typed;
    SyncChecksIntoOptions();
    setup.asnLookups = RunState.trace.asnLookups;
    setup.asn = RunState.trace.asn;
    // Probing as Trace Route does (Options > Trace Route Probe); the window can change it.
    setup.kind = RunState.trace.kind;
    setup.port = RunState.trace.port;
    setup.flows = RunState.trace.flows;
    setup.settings = settings_;
    // A child of this window (a window of its own all the same), so none outlives it.
    auto* window = new RouteWatchWindow(std::move(setup), this);
    window->show();
}

QList<RouteWatchWindow*> TsdMainForm::WatchWindows() const {
    return findChildren<RouteWatchWindow*>(Qt::FindDirectChildrenOnly);
}
