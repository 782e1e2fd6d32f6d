// The user's session bus, reached only where one is already running: a program started outside a
// desktop session (a test, a service) must not make GLib spawn a bus of its own for it.
#pragma once

#include <gio/gio.h>

namespace nesk::dbus {

// The shared connection, or null when no session bus is named or it cannot be reached. The
// connection lives for the rest of the process; callers do not release it.
GDBusConnection* session_bus();

} // namespace nesk::dbus
