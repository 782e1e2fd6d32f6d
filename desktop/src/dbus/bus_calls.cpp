#include "dbus/bus_calls.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/glib_handles.h"

namespace nesk::dbus {

void guarded(std::string_view part, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        platform::diagnostic(std::string(part) + ": " + error.what());
    } catch (...) {
        platform::diagnostic(std::string(part) + ": unknown failure");
    }
}

void call_then(GDBusConnection* bus, const BusCall& call,
               std::function<void(GVariant* reply)> answered) {
    using Answered = std::function<void(GVariant*)>;
    auto pending = std::make_unique<Answered>(std::move(answered));
    const auto flags = call.auto_start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
    g_dbus_connection_call(
        bus, call.name, call.path, call.interface, call.method, call.arguments, nullptr, flags, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Answered> answered(static_cast<Answered*>(data));
            GError* failure = nullptr;
            const platform::OwnedVariant reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure));
            const platform::OwnedError error(failure);
            guarded("session bus call", [&] { (*answered)(reply.get()); });
        },
        pending.release());
}

} // namespace nesk::dbus
