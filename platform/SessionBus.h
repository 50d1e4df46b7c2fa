#pragma once

#include <QDBusConnection>

#include <optional>

// The desktop's session bus, only where one runs. With no DBUS_SESSION_BUS_ADDRESS and no
// $XDG_RUNTIME_DIR/bus, asking Qt for the session bus makes libdbus autolaunch a bus daemon
// on X11, which outlives the program: such a desktop has no notification service or file
// manager to reach anyway, so it is not asked.
bool SessionBusRuns();
std::optional<QDBusConnection> RunningSessionBus();
