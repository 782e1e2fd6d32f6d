// Calls on the session bus that the shortcut services make without waiting for their answers:
// each answer comes back on the event-loop thread, where the services keep their state.
#pragma once

#include <functional>
#include <string_view>

#include <gio/gio.h>

namespace nesk::dbus {

// Runs the body of a C callback: nothing it throws leaves it; what it throws is written out with
// the name of the part it came from.
void guarded(std::string_view part, const std::function<void()>& body);

struct BusCall {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    // Taken over by the call when floating; none for a method without arguments.
    GVariant* arguments = nullptr;
    // A call to a desktop's own daemon starts none that is not running: it is asked only where
    // that desktop runs.
    bool auto_start = true;
};

// Makes the call; `answered` runs with the reply, or with null when the call failed, on the
// thread-default main context of the caller.
void call_then(GDBusConnection* bus, const BusCall& call,
               std::function<void(GVariant* reply)> answered);

} // namespace nesk::dbus
