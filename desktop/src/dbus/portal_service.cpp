#include "dbus/portal_service.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "dbus/bus_calls.h"
#include "dbus/kglobalaccel.h"
#include "dbus/session_bus.h"
#include "platform/diagnostics.h"
#include "platform/event_loop.h"
#include "platform/glib_handles.h"
#include "shortcuts/x11_keys.h"

namespace nesk::dbus {
namespace {

using platform::OwnedError;
using platform::OwnedVariant;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* session_interface = "org.freedesktop.portal.Session";
constexpr const char* part_name = "desktop portal";

// The token of the program's one shortcut session, the same at every binding and every start:
// a desktop that keeps a program's shortcuts under its session's token (Plasma, for a program
// without an app id) then keeps them in one place, under one name, and binds the same ids to the
// same keys again.
constexpr const char* session_token = "nesk";

// A portal that has to be started first takes a moment; one that never answers must not hold
// the start for long.
constexpr int offer_timeout_ms = 10'000;

// Queues the work to the default main context: GDBus delivers the answers of calls made there
// on the event-loop thread too.
void post_to_loop(std::function<void()> work) {
    platform::run_soon([work = std::move(work)] { guarded(part_name, work); });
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
    guarded(part_name, [&] { request->finish(code, results); });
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
    call_then(bus, {portal_name, portal_path, shortcuts_interface, method, arguments},
              [request](GVariant* reply) {
                  if (!reply) request->finish(response_other, nullptr);
              });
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
    shortcuts::Shortcut shortcut;
    std::string window_name;
};

// What the portal answered of one bound shortcut: the trigger it describes, empty for none;
// unknown where the portal does not describe triggers.
struct Described {
    std::string id;
    std::optional<std::string> trigger;
};

std::vector<Described> described_shortcuts(GVariant* results) {
    std::vector<Described> described;
    GVariantIter* shortcuts = nullptr;
    if (!results || !g_variant_lookup(results, "shortcuts", "a(sa{sv})", &shortcuts))
        return described;
    const gchar* id = nullptr;
    GVariant* options = nullptr;
    while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &options)) {
        const gchar* trigger = nullptr;
        if (g_variant_lookup(options, "trigger_description", "&s", &trigger) && trigger)
            described.push_back({id, trigger});
        else
            described.push_back({id, std::nullopt});
    }
    g_variant_iter_free(shortcuts);
    return described;
}

// Whether an answer to CreateSession lists shortcuts of the session: a portal that takes them
// from its options (Plasma 5.27's) has bound them then. An empty list binds nothing.
bool holds_shortcuts(GVariant* results) {
    return !described_shortcuts(results).empty();
}

// The options of a portal request, to which the caller adds its own: the token that names the
// request's object.
void begin_request_options(GVariantBuilder& options, const std::string& token) {
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
}

std::string refused(std::string_view what, guint32 code) {
    return std::string(what) + " (response " + std::to_string(code) + ")";
}

// What the user can do instead, for the end of a failure line.
std::string desktop_binding(const Binding& binding) {
    return "bind a key to `nesk --show " + binding.window_name +
           "` in the desktop's keyboard settings";
}

} // namespace

std::optional<std::string> portal_trigger_of(const shortcuts::Shortcut& shortcut) {
    auto keysym = shortcuts::x11_keysym_of(shortcut.key);
    const char* name = keysym ? gdk_keyval_name(static_cast<guint>(*keysym)) : nullptr;
    if (!name) return std::nullopt;
    std::string trigger;
    constexpr std::pair<std::uint8_t, std::string_view> words[] = {
        {shortcuts::modifier_ctrl, "CTRL+"},
        {shortcuts::modifier_alt, "ALT+"},
        {shortcuts::modifier_shift, "SHIFT+"},
        {shortcuts::modifier_super, "LOGO+"}};
    for (auto [modifier, word] : words)
        if (shortcut.modifiers & modifier) trigger += word;
    return trigger + name;
}

struct PortalShortcutService::Impl {
    shortcuts::ShortcutHandler handler;
    shell::App* app = nullptr;
    GDBusConnection* bus = nullptr;

    // The table lock: held while the handler runs and while the tables change.
    std::mutex table_mutex;
    std::vector<shortcuts::Shortcut> table;
    std::vector<Binding> bound;

    // Event-loop thread only. One binding at a time: each closes the session before it, and the
    // next takes the same session token, so a later set waits for the one under way. Only the
    // newest set asked for meanwhile is bound after it.
    std::string session;
    bool binding = false;
    std::optional<std::vector<Binding>> waiting;
    unsigned requests = 0;
    bool earlier_cleared = false;
    // The trigger offered last for each shortcut id, across the sets.
    std::map<std::string, std::string> offered;

    explicit Impl(shortcuts::ShortcutHandler h) : handler(std::move(h)) {}

    std::string next_request_token() { return "nesk_" + std::to_string(++requests); }

    static void report(const std::vector<Binding>& bindings, const std::string& error) {
        for (const auto& binding : bindings)
            platform::diagnostic("Failed to register " + binding.id + ": " + error + "; " +
                                 desktop_binding(binding));
    }

    void bind(std::vector<Binding> bindings) {
        if (binding) {
            waiting = std::move(bindings);
            return;
        }
        binding = true;
        {
            const std::lock_guard lock(table_mutex);
            bound.clear();
        }
        close_session([this, bindings = std::move(bindings)]() mutable {
            if (bindings.empty() || !bus) return done();
            prepare_desktop(bindings, [this, bindings] { create_session(bindings); });
        });
    }

    // The end of a binding, whichever way it went.
    void done() {
        binding = false;
        if (auto next = std::exchange(waiting, std::nullopt)) bind(std::move(*next));
    }

    // The next session takes the same path, so it is made only once this one is closed.
    void close_session(std::function<void()> then) {
        const std::string handle = std::exchange(session, std::string());
        if (handle.empty() || !bus) return then();
        call_then(bus, {portal_name, handle.c_str(), session_interface, "Close"},
                  [then = std::move(then)](GVariant*) { then(); });
    }

    // Where the desktop keeps the shortcuts in KDE's daemon: the components that earlier
    // versions made under other tokens give up the keys they hold, once, and what the daemon
    // keeps for a shortcut whose trigger changed here is dropped, so that the new one is bound.
    void prepare_desktop(const std::vector<Binding>& bindings, std::function<void()> then) {
        std::vector<std::string> moved;
        for (const auto& binding : bindings) {
            auto before = offered.find(binding.id);
            if (before != offered.end() && before->second != binding.trigger)
                moved.push_back(binding.id);
            offered[binding.id] = binding.trigger;
        }
        auto forget = [this, moved, then = std::move(then)]() mutable {
            kglobalaccel::forget_shortcuts(bus, session_token, moved, std::move(then));
        };
        if (std::exchange(earlier_cleared, true)) return forget();
        kglobalaccel::clear_earlier_components(bus, std::move(forget));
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

    // The portal of Plasma 5.27 binds the shortcuts listed in CreateSession's options and
    // nothing in BindShortcuts; the others bind them in BindShortcuts and leave out an option
    // they do not know. So the list goes to both, and BindShortcuts only where the session does
    // not hold them already.
    void create_session(const std::vector<Binding>& bindings) {
        const std::string token = next_request_token();
        GVariantBuilder options;
        begin_request_options(options, token);
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token));
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(bindings));
        call_request(bus, token, "CreateSession", g_variant_new("(a{sv})", &options),
                     [this, bindings](guint32 code, GVariant* results) {
                         session = text_member(results, "session_handle");
                         if (code != 0 || session.empty()) {
                             report(bindings,
                                    refused("the desktop portal gave no shortcut session", code));
                             return done();
                         }
                         if (holds_shortcuts(results)) return adopt_bound(bindings, results);
                         bind_in_session(bindings);
                     });
    }

    void bind_in_session(const std::vector<Binding>& bindings) {
        const std::string token = next_request_token();
        GVariantBuilder options;
        begin_request_options(options, token);
        GVariant* arguments = g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(),
                                            shortcut_list(bindings), "", &options);
        call_request(bus, token, "BindShortcuts", arguments,
                     [this, bindings](guint32 code, GVariant* results) {
                         if (code != 0) {
                             report(bindings,
                                    refused("the desktop portal did not bind the shortcuts", code));
                             return done();
                         }
                         adopt_bound(bindings, results);
                     });
    }

    // The portal answers the shortcuts it bound, each with the trigger it gave it; the desktop
    // may have left some out, or without a trigger. One that is bound without one still takes
    // a key the user gives it in the desktop's settings.
    void adopt_bound(const std::vector<Binding>& bindings, GVariant* results) {
        const auto described = described_shortcuts(results);
        std::vector<Binding> left_out;
        std::vector<Binding> keyless;
        {
            const std::lock_guard lock(table_mutex);
            for (const auto& binding : bindings) {
                auto entry = std::ranges::find(described, binding.id, &Described::id);
                if (entry == described.end()) {
                    left_out.push_back(binding);
                    continue;
                }
                bound.push_back(binding);
                if (entry->trigger && entry->trigger->empty()) keyless.push_back(binding);
            }
        }
        report(left_out, "the desktop portal did not bind it");
        report_keyless(keyless);
        std::vector<Binding> reported = std::move(left_out);
        reported.insert(reported.end(), keyless.begin(), keyless.end());
        check_keys_at_desktop(bindings, reported);
    }

    static void report_keyless(const std::vector<Binding>& bindings) {
        for (const auto& binding : bindings)
            platform::diagnostic("Failed to register " + binding.id +
                                 ": the desktop gave it no key (" + binding.trigger +
                                 " may belong to another program); choose another"
                                 " hotkey, or " +
                                 desktop_binding(binding));
    }

    // Plasma's portal names the preferred trigger of a new shortcut even where its daemon gave
    // that key to another program; the daemon itself knows. What was reported already is not
    // said again.
    void check_keys_at_desktop(const std::vector<Binding>& bindings,
                               const std::vector<Binding>& reported) {
        kglobalaccel::shortcuts_without_key(
            bus, session_token, [this, bindings, reported](std::vector<std::string> keyless) {
                std::vector<Binding> unreported;
                for (const auto& binding : bindings)
                    if (std::ranges::find(keyless, binding.id) != keyless.end() &&
                        std::ranges::find(reported, binding.id, &Binding::id) == reported.end())
                        unreported.push_back(binding);
                report_keyless(unreported);
                done();
            });
    }

    void deliver(GVariant* parameters, shortcuts::ShortcutState state) {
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
        const auto state = g_strcmp0(name, "Activated") == 0 ? shortcuts::ShortcutState::pressed
                                                             : shortcuts::ShortcutState::released;
        guarded(part_name, [&] { self.deliver(parameters, state); });
    }

    void listen(const char* signal) {
        g_dbus_connection_signal_subscribe(bus, portal_name, shortcuts_interface, signal,
                                           portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           on_signal, this, nullptr);
    }
};

PortalShortcutService::PortalShortcutService(shortcuts::ShortcutHandler handler)
    : impl_(std::make_shared<Impl>(std::move(handler))) {}

PortalShortcutService::~PortalShortcutService() = default;

bool PortalShortcutService::offered() {
    GDBusConnection* bus = dbus::session_bus();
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
    impl_->bus = dbus::session_bus();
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

void PortalShortcutService::bind_actions(std::span<const shortcuts::NamedShortcut> actions) {
    std::vector<Binding> bindings;
    for (const auto& action : actions) {
        auto shortcut = parse(action.text);
        auto trigger = shortcut ? portal_trigger_of(*shortcut) : std::nullopt;
        if (trigger)
            bindings.push_back({std::string(action.id), std::string(action.description),
                                std::move(*trigger), std::move(*shortcut),
                                std::string(action.window_name)});
    }
    post_to_loop([impl = impl_, bindings = std::move(bindings)]() mutable {
        impl->bind(std::move(bindings));
    });
}

} // namespace nesk::dbus
