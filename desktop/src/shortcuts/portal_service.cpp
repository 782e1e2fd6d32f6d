#include "shortcuts/portal_service.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "bus/session_bus.h"
#include "shell/gtk_handles.h"
#include "shell/state.h"
#include "shortcuts/x11_keys.h"

namespace nesk::shortcuts {
namespace {

using shell::OwnedError;
using shell::OwnedVariant;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* session_interface = "org.freedesktop.portal.Session";

// A portal that has to be started first takes a moment; one that never answers must not hold
// the start for long.
constexpr int offer_timeout_ms = 10'000;

// Runs the body of a C callback: nothing it throws leaves it.
template <class Body> void guarded(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        shell::diagnostic(std::string("desktop portal: ") + error.what());
    } catch (...) {
        shell::diagnostic("desktop portal: unknown failure");
    }
}

// Queues the work to the default main context: GDBus delivers the answers of calls made there
// on the event-loop thread too.
void post_to_loop(std::function<void()> work) {
    auto holder = std::make_unique<std::function<void()>>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            guarded(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        holder.release(),
        [](gpointer data) {
            std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
        });
}

// A portal request: its Response signal, subscribed to before the call is made, answers it once.
struct PendingRequest {
    using Responded = std::function<void(guint32 code, GVariant* results)>;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    Responded responded;

    // Once: the later of the signal and a failed call finds nothing left to do.
    void finish(guint32 code, GVariant* results) {
        if (!responded) return;
        auto done = std::exchange(responded, nullptr);
        g_dbus_connection_signal_unsubscribe(bus, std::exchange(subscription, 0));
        done(code, results);
    }
};

using RequestRef = std::shared_ptr<PendingRequest>;

// The response code the portal documents for "ended some other way".
constexpr guint32 response_other = 2;

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
    const RequestRef request = *static_cast<RequestRef*>(data);
    guint32 code = response_other;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    const OwnedVariant owned(results);
    guarded([&] { request->finish(code, results); });
}

std::string request_path(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    sender.erase(0, 1);
    std::ranges::replace(sender, '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// Calls a method of the portal that answers through a request object with this token.
void call_request(GDBusConnection* bus, const std::string& token, const char* method,
                  GVariant* arguments, PendingRequest::Responded responded) {
    auto request = std::make_shared<PendingRequest>();
    request->bus = bus;
    request->responded = std::move(responded);
    request->subscription = g_dbus_connection_signal_subscribe(
        bus, portal_name, request_interface, "Response", request_path(bus, token).c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, new RequestRef(request),
        [](gpointer data) { std::unique_ptr<RequestRef>(static_cast<RequestRef*>(data)); });
    g_dbus_connection_call(
        bus, portal_name, portal_path, shortcuts_interface, method, arguments, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<RequestRef> request(static_cast<RequestRef*>(data));
            GError* failure = nullptr;
            const OwnedVariant reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure));
            const OwnedError error(failure);
            if (!reply) guarded([&] { (*request)->finish(response_other, nullptr); });
        },
        new RequestRef(request));
}

GVariant* token_options(const std::string& token, bool for_session) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (for_session)
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token.c_str()));
    return g_variant_builder_end(&options);
}

std::string text_member(GVariant* dictionary, const char* key) {
    const gchar* text = nullptr;
    if (dictionary && g_variant_lookup(dictionary, key, "&s", &text) && text) return text;
    return {};
}

// The token for the user's action in the options of an Activated signal; empty when it has
// none.
std::string activation_token_of(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return {};
    const OwnedVariant options(g_variant_get_child_value(parameters, 3));
    return text_member(options.get(), "activation_token");
}

struct Binding {
    std::string id;
    std::string description;
    std::string trigger;
    Shortcut shortcut;
};

} // namespace

std::optional<std::string> portal_trigger_of(const Shortcut& shortcut) {
    auto keysym = x11_keysym_of(shortcut.key);
    const char* name = keysym ? gdk_keyval_name(static_cast<guint>(*keysym)) : nullptr;
    if (!name) return std::nullopt;
    std::string trigger;
    constexpr std::pair<std::uint8_t, std::string_view> words[] = {{modifier_ctrl, "CTRL+"},
                                                                   {modifier_alt, "ALT+"},
                                                                   {modifier_shift, "SHIFT+"},
                                                                   {modifier_super, "LOGO+"}};
    for (auto [modifier, word] : words)
        if (shortcut.modifiers & modifier) trigger += word;
    return trigger + name;
}

struct PortalShortcutService::Impl {
    ShortcutHandler handler;
    shell::App* app = nullptr;
    GDBusConnection* bus = nullptr;

    // The table lock: held while the handler runs and while the tables change.
    std::mutex table_mutex;
    std::vector<Shortcut> table;
    std::vector<Binding> bound;

    // Event-loop thread only.
    std::string session;
    unsigned generation = 0;
    unsigned tokens = 0;

    explicit Impl(ShortcutHandler h) : handler(std::move(h)) {}

    std::string next_token() { return "nesk" + std::to_string(++tokens); }

    void close_session(const std::string& handle) {
        if (handle.empty()) return;
        g_dbus_connection_call(bus, portal_name, handle.c_str(), session_interface, "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                               nullptr);
    }

    static void report(const std::vector<Binding>& bindings, const std::string& error) {
        for (const auto& binding : bindings)
            shell::diagnostic("Failed to register " + binding.id + ": " + error);
    }

    void bind(std::vector<Binding> bindings) {
        const unsigned mine = ++generation;
        close_session(std::exchange(session, std::string()));
        {
            const std::lock_guard lock(table_mutex);
            bound.clear();
        }
        if (bindings.empty() || !bus) return;
        const std::string token = next_token();
        call_request(bus, token, "CreateSession",
                     g_variant_new("(@a{sv})", token_options(token, true)),
                     [this, mine, bindings = std::move(bindings)](guint32 code, GVariant* results) {
                         const std::string handle = text_member(results, "session_handle");
                         // A later set asked for meanwhile: this session holds nothing.
                         if (mine != generation) {
                             close_session(handle);
                             return;
                         }
                         if (code != 0 || handle.empty()) {
                             report(bindings, "the desktop portal gave no shortcut session"
                                              " (response " +
                                                  std::to_string(code) + ")");
                             return;
                         }
                         session = handle;
                         bind_in_session(mine, bindings);
                     });
    }

    GVariant* shortcut_list(const std::vector<Binding>& bindings) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& binding : bindings) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "description",
                                  g_variant_new_string(binding.description.c_str()));
            g_variant_builder_add(&options, "{sv}", "preferred_trigger",
                                  g_variant_new_string(binding.trigger.c_str()));
            g_variant_builder_add(&list, "(sa{sv})", binding.id.c_str(), &options);
        }
        return g_variant_builder_end(&list);
    }

    void bind_in_session(unsigned mine, const std::vector<Binding>& bindings) {
        const std::string token = next_token();
        GVariant* arguments =
            g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcut_list(bindings), "",
                          token_options(token, false));
        call_request(bus, token, "BindShortcuts", arguments,
                     [this, mine, bindings](guint32 code, GVariant* results) {
                         if (mine != generation) return;
                         if (code != 0) {
                             report(bindings, "the desktop portal did not bind the shortcuts"
                                              " (response " +
                                                  std::to_string(code) + ")");
                             return;
                         }
                         adopt_bound(bindings, results);
                     });
    }

    // The portal answers the shortcuts it bound; the desktop may have left some out.
    void adopt_bound(const std::vector<Binding>& bindings, GVariant* results) {
        std::vector<std::string> ids;
        GVariantIter* shortcuts = nullptr;
        if (results && g_variant_lookup(results, "shortcuts", "a(sa{sv})", &shortcuts)) {
            const gchar* id = nullptr;
            GVariant* options = nullptr;
            while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &options))
                ids.emplace_back(id);
            g_variant_iter_free(shortcuts);
        }
        std::vector<Binding> missing;
        const std::lock_guard lock(table_mutex);
        for (const auto& binding : bindings) {
            if (std::ranges::find(ids, binding.id) != ids.end())
                bound.push_back(binding);
            else
                missing.push_back(binding);
        }
        report(missing, "the desktop portal did not bind it");
    }

    void deliver(GVariant* parameters, ShortcutState state) {
        const gchar* from = nullptr;
        const gchar* id = nullptr;
        g_variant_get_child(parameters, 0, "&o", &from);
        g_variant_get_child(parameters, 1, "&s", &id);
        if (!from || !id || session != from) return;
        const std::lock_guard lock(table_mutex);
        auto entry = std::ranges::find(bound, std::string_view(id), &Binding::id);
        if (entry == bound.end()) return;
        handler(*app, entry->shortcut, state, activation_token_of(parameters));
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GVariant* parameters, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        const auto state =
            g_strcmp0(name, "Activated") == 0 ? ShortcutState::pressed : ShortcutState::released;
        guarded([&] { self.deliver(parameters, state); });
    }

    void listen(const char* signal) {
        g_dbus_connection_signal_subscribe(bus, portal_name, shortcuts_interface, signal,
                                           portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           on_signal, this, nullptr);
    }
};

PortalShortcutService::PortalShortcutService(ShortcutHandler handler)
    : impl_(std::make_shared<Impl>(std::move(handler))) {}

PortalShortcutService::~PortalShortcutService() = default;

bool PortalShortcutService::offered() {
    GDBusConnection* bus = bus::session_bus();
    if (!bus) return false;
    GError* failure = nullptr;
    const OwnedVariant reply(g_dbus_connection_call_sync(
        bus, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, offer_timeout_ms, nullptr, &failure));
    const OwnedError error(failure);
    return reply != nullptr;
}

// The service lives as long as the process, so the signals it listens to never outlive it.
void PortalShortcutService::attach(shell::App& app) {
    impl_->app = &app;
    impl_->bus = bus::session_bus();
    if (!impl_->bus) return;
    impl_->listen("Activated");
    impl_->listen("Deactivated");
}

std::expected<void, std::string> PortalShortcutService::register_shortcut(std::string_view text) {
    auto shortcut = parse(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    if (!portal_trigger_of(*shortcut))
        return std::unexpected("no key for " + std::string(text) + " in the portal's triggers");
    const std::lock_guard lock(impl_->table_mutex);
    if (std::ranges::find(impl_->table, *shortcut) != impl_->table.end())
        return std::unexpected(std::string(text) + " is already registered");
    impl_->table.push_back(*shortcut);
    return {};
}

std::expected<void, std::string> PortalShortcutService::unregister_shortcut(std::string_view text) {
    auto shortcut = parse(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    const std::lock_guard lock(impl_->table_mutex);
    auto entry = std::ranges::find(impl_->table, *shortcut);
    if (entry == impl_->table.end())
        return std::unexpected(std::string(text) + " is not registered");
    impl_->table.erase(entry);
    return {};
}

void PortalShortcutService::bind_actions(std::span<const NamedShortcut> actions) {
    std::vector<Binding> bindings;
    for (const auto& action : actions) {
        auto shortcut = parse(action.text);
        auto trigger = shortcut ? portal_trigger_of(*shortcut) : std::nullopt;
        if (trigger)
            bindings.push_back({std::string(action.id), std::string(action.description),
                                std::move(*trigger), std::move(*shortcut)});
    }
    post_to_loop([impl = impl_, bindings = std::move(bindings)]() mutable {
        impl->bind(std::move(bindings));
    });
}

} // namespace nesk::shortcuts
