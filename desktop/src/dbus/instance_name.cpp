#include "dbus/instance_name.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbus/interfaces.h"
#include "dbus/session_bus.h"
#include "platform/glib_handles.h"

namespace nesk::dbus {
namespace {

using platform::OwnedError;
using platform::OwnedNodeInfo;
using platform::OwnedText;
using platform::OwnedVariant;

// RequestName's flag and answers, as the bus daemon numbers them.
constexpr guint32 name_flag_do_not_queue = 4;
constexpr guint32 name_primary_owner = 1;
constexpr guint32 name_already_owner = 4;

// Long enough for a program that is still starting to come to its set-up.
constexpr int request_timeout_ms = 60'000;

struct Names {
    std::string bus_name;
    std::string object_path;
};

// The data folder, made absolute, in the bus name: programs on other folders (the tests run many
// at once on one machine) keep out of each other's way.
Names names_for(std::string_view identifier, const std::filesystem::path& data_dir) {
    std::error_code error;
    auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), error);
    if (error) folder = data_dir;
    const OwnedText digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1));
    std::string id(identifier);
    Names names{id + ".d" + std::string(digest.get(), 32), "/" + id};
    std::ranges::replace(names.object_path, '.', '/');
    std::ranges::replace(names.object_path, '-', '_');
    return names;
}

// Parsed once: the text is a constant of the program.
GDBusInterfaceInfo* instance_interface() {
    static const OwnedNodeInfo node(
        g_dbus_node_info_new_for_xml(std::string(interfaces::instance).c_str(), nullptr));
    return node->interfaces[0];
}

class BusInstanceName final : public InstanceName {
  public:
    BusInstanceName(GDBusConnection* bus, Names names) : bus_(bus), names_(std::move(names)) {}
    ~BusInstanceName() override {
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
        for (auto& request : waiting_)
            g_dbus_method_invocation_return_dbus_error(
                request.invocation, "org.freedesktop.DBus.Error.Failed", "the program is ending");
    }

    bool export_object() {
        static const GDBusInterfaceVTable vtable = {
            &BusInstanceName::on_method_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, names_.object_path.c_str(),
                                                          instance_interface(), &vtable, this,
                                                          nullptr, nullptr);
        return registration_ != 0;
    }

    void serve(InstanceHandler handler) override {
        handler_ = std::move(handler);
        for (auto& request : std::exchange(waiting_, {}))
            answer(request);
    }

  private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<BusInstanceName*>(data);
        if (g_strcmp0(method, "Show") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
            return;
        }
        const gchar* show = nullptr;
        const gchar* token = nullptr;
        g_variant_get(parameters, "(&s&s)", &show, &token);
        Request request{show, token, invocation};
        if (self.handler_)
            self.answer(request);
        else
            self.waiting_.push_back(std::move(request));
    }

    struct Request {
        std::string show;
        std::string activation_token;
        // Ours until it is answered.
        GDBusMethodInvocation* invocation;
    };

    void answer(const Request& request) {
        bool known = false;
        try {
            known = handler_(request.show, request.activation_token);
        } catch (...) {
            known = false;
        }
        if (known)
            g_dbus_method_invocation_return_value(request.invocation, nullptr);
        else
            g_dbus_method_invocation_return_dbus_error(
                request.invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                ("no window named \"" + request.show + "\"").c_str());
    }

    GDBusConnection* bus_;
    Names names_;
    guint registration_ = 0;
    InstanceHandler handler_;
    std::vector<Request> waiting_;
};

std::expected<guint32, std::string> request_name(GDBusConnection* bus, const std::string& name) {
    GError* failure = nullptr;
    const OwnedVariant reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), name_flag_do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure));
    const OwnedError error(failure);
    if (!reply) return std::unexpected(std::string(error->message));
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    return answer;
}

} // namespace

std::expected<std::unique_ptr<InstanceName>, ClaimFailure>
claim_instance_name(std::string_view identifier, const std::filesystem::path& data_dir) {
    GDBusConnection* bus = session_bus();
    if (!bus) return std::unexpected(ClaimFailure::no_bus);
    Names names = names_for(identifier, data_dir);
    std::string bus_name = names.bus_name;
    // The object is there before the name, so a request that finds the name finds the object.
    auto instance = std::make_unique<BusInstanceName>(bus, std::move(names));
    if (!instance->export_object()) return std::unexpected(ClaimFailure::refused);
    auto answer = request_name(bus, bus_name);
    if (!answer) return std::unexpected(ClaimFailure::refused);
    if (*answer != name_primary_owner && *answer != name_already_owner)
        return std::unexpected(ClaimFailure::held_already);
    return instance;
}

std::expected<void, std::string> send_instance_request(std::string_view identifier,
                                                       const std::filesystem::path& data_dir,
                                                       std::string_view show,
                                                       std::string_view activation_token) {
    GDBusConnection* bus = session_bus();
    if (!bus)
        return std::unexpected(std::string("no session bus, on which a running Nesk is found"));
    const Names names = names_for(identifier, data_dir);
    GError* failure = nullptr;
    const OwnedVariant reply(g_dbus_connection_call_sync(
        bus, names.bus_name.c_str(), names.object_path.c_str(), instance_interface()->name, "Show",
        g_variant_new("(ss)", std::string(show).c_str(), std::string(activation_token).c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, request_timeout_ms, nullptr, &failure));
    const OwnedError error(failure);
    if (reply) return {};
    const bool absent = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (absent) return std::unexpected(std::string("Nesk is not running on this data folder"));
    return std::unexpected("the running Nesk did not answer: " + std::string(error->message));
}

} // namespace nesk::dbus
