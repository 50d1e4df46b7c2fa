// Tools > Watch Route...: the window of its own that watches a route.
#include "sdMainForm.h"

#include "Clipper.h"
#include "RangeScan.h"
#include "RouteWatchWindow.h"
#include "Target.h"

#include <memory>
#include <optional>

namespace {

constexpr char kWatchCaption[] = "Sondrel Watch Route";
constexpr char kWatchPrompt[] = "Enter the domain or IP to watch the route to:";

} // namespace

void TsdMainForm::WatchRoute1Click() {
    std::string typed;
    if (!InputQuery(kWatchCaption, kWatchPrompt, typed))
        return;
    typed = TrimSpaces(typed);
    // The lookup runs on the command thread: busy meanwhile, as around every command.
    BeginBusy();
    auto target = std::make_shared<std::optional<Target>>();
    StartCommand(WindowCommand{.run =
                                   [typed, target](CommandHost&) {
                                       Target host = ReadHostTarget(typed);
                                       ResolveTarget(host, AddressFamilyChoice::PreferIPv4);
                                       *target = std::move(host);
                                   },
                               .finish =
                                   [this, typed, target] {
                                       EndBusy();
                                       if (*target)
                                           OpenWatchWindow(typed, **target);
                                   }});
}

void TsdMainForm::OpenWatchWindow(const std::string& typed, const Target& host) {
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
