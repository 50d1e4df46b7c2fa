#pragma once

#include <functional>
#include <optional>

class CommandHost;
class WindowControls;

// A command of the main window in three steps: prepared on the window's thread (its input
// query, the busy state, what it reads of the window), `run` with a host of its own (on the
// window's command thread, or inline), then `finish` on the window's thread, always, also
// when `run` failed. `run` holds copies of all it needs and touches no window state.
struct WindowCommand {
    std::function<void(CommandHost&)> run;
    std::function<void()> finish;
};

// No command: the query was cancelled, or nothing needs the network.
using PreparedCommand = std::optional<WindowCommand>;

// Runs a prepared command to its end on the calling thread, with the window as its host;
// what escaped `run` is rethrown after `finish`.
void RunInline(PreparedCommand command, WindowControls& window);
