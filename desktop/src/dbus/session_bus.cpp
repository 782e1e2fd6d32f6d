#include "dbus/session_bus.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace nesk::dbus {
namespace {

// GLib would fall back on dbus-launch, which starts a bus that outlives the program.
bool session_bus_named() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code error;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

GDBusConnection* connect_session_bus() {
    if (!session_bus_named()) return nullptr;
    // The process keeps this reference; GLib hands out the same connection to every later
    // g_bus_get on it.
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

} // namespace

GDBusConnection* session_bus() {
    static std::once_flag once;
    static GDBusConnection* connection = nullptr;
    std::call_once(once, [] { connection = connect_session_bus(); });
    return connection;
}

} // namespace nesk::dbus
