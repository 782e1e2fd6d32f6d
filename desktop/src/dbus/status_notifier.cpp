#include "dbus/status_notifier.h"

#include <unistd.h>

#include <string>
#include <utility>

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "dbus/interfaces.h"
#include "platform/event_loop.h"

namespace nesk::dbus {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// Parsed once: the text is a constant of the program.
GDBusInterfaceInfo* item_interface_info() {
    static const platform::OwnedNodeInfo node(g_dbus_node_info_new_for_xml(
        std::string(dbus::interfaces::status_notifier_item).c_str(), nullptr));
    return node->interfaces[0];
}

GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// A click on the panel's icon, as the XEmbed icon reports its release, with the token that the
// panel handed over for it.
shell::TrayEvent released(shell::TrayEvent::Button button, std::string activation_token) {
    return shell::TrayEvent{shell::TrayEvent::Kind::click, button,
                            shell::TrayEvent::ButtonState::up, std::move(activation_token)};
}

// The protocol's convention: one name per item of a process.
std::string item_bus_name() {
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
}

} // namespace

std::vector<std::uint8_t> argb_pixmap(const shell::Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return {};
    std::vector<std::uint8_t> argb(icon.rgba.size());
    for (std::size_t pixel = 0; pixel < icon.rgba.size(); pixel += 4) {
        argb[pixel] = icon.rgba[pixel + 3];
        argb[pixel + 1] = icon.rgba[pixel];
        argb[pixel + 2] = icon.rgba[pixel + 1];
        argb[pixel + 3] = icon.rgba[pixel + 2];
    }
    return argb;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, const shell::TrayIconSpec& spec,
                                       Handlers handlers)
    : connection_(platform::retain(connection)), handlers_(std::move(handlers)),
      tooltip_(spec.tooltip), bus_name_(item_bus_name()),
      cancellable_(platform::adopt(g_cancellable_new())) {
    if (spec.icon) {
        pixmap_ = argb_pixmap(*spec.icon);
        if (!pixmap_.empty()) {
            pixmap_width_ = spec.icon->width;
            pixmap_height_ = spec.icon->height;
        }
    }
    export_menu(spec.menu);
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string>
StatusNotifierItem::export_on(GDBusConnection* connection, const shell::TrayIconSpec& spec,
                              Handlers handlers) {
    std::unique_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(connection, spec, std::move(handlers)));
    if (auto exported = item->export_item(); !exported) return std::unexpected(exported.error());
    return item;
}

StatusNotifierItem::~StatusNotifierItem() {
    g_cancellable_cancel(cancellable_.get());
    for (const auto& entry : entries_)
        g_signal_handlers_disconnect_by_data(entry->menu_item.get(), entry.get());
    if (name_id_) g_bus_unown_name(name_id_);
    if (object_id_) g_dbus_connection_unregister_object(connection_.get(), object_id_);
}

std::expected<void, std::string> StatusNotifierItem::export_item() {
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GError* raw = nullptr;
    object_id_ = g_dbus_connection_register_object(
        connection_.get(), item_path, item_interface_info(), &vtable, this, nullptr, &raw);
    platform::OwnedError error(raw);
    if (!object_id_) return std::unexpected(std::string(error->message));
    name_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(),
                                            G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                            nullptr);
    return {};
}

void StatusNotifierItem::export_menu(const std::vector<shell::TrayMenuItem>& menu) {
    // The menu library takes the session bus itself, which is the connection given here.
    menu_server_ = platform::adopt(G_OBJECT(dbusmenu_server_new(menu_path)));
    menu_root_ = platform::adopt(G_OBJECT(dbusmenu_menuitem_new()));
    for (const auto& item : menu) {
        DbusmenuMenuitem* child = dbusmenu_menuitem_new();
        auto& entry = entries_.emplace_back(
            std::make_unique<MenuEntry>(this, item.id, platform::adopt(G_OBJECT(child))));
        dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
        g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item),
                         entry.get());
        dbusmenu_menuitem_child_append(DBUSMENU_MENUITEM(menu_root_.get()), child);
    }
    dbusmenu_server_set_root(DBUSMENU_SERVER(menu_server_.get()),
                             DBUSMENU_MENUITEM(menu_root_.get()));
}

GVariant* StatusNotifierItem::property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "nesk");
    // The panel names the item by its title; the tooltip is the name the tray shows.
    if (name == "Title") return g_variant_new_string(tooltip_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") {
        if (pixmap_.empty()) return no_pixmaps();
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(), pixmap_.size(), 1);
        GVariant* pixmap = g_variant_new("(ii@ay)", pixmap_width_, pixmap_height_, bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    // The icon names: the item has pixels, not a themed icon.
    return g_variant_new_string("");
}

void StatusNotifierItem::call(std::string_view method, GVariant* parameters) {
    // A panel under Wayland (Plasma's) hands over the compositor's token for the click just
    // before it calls Activate.
    if (method == "ProvideXdgActivationToken") {
        const gchar* token = nullptr;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
            g_variant_get(parameters, "(&s)", &token);
        activation_token_ = shell::checked_activation_token(token ? token : "").value_or("");
        return;
    }
    gint x = 0;
    gint y = 0;
    if (method == "Scroll" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)"))) return;
    g_variant_get(parameters, "(ii)", &x, &y);
    if (method == "Activate" || method == "SecondaryActivate") {
        const auto button = method == "Activate" ? shell::TrayEvent::Button::left
                                                 : shell::TrayEvent::Button::middle;
        auto event = released(button, std::exchange(activation_token_, {}));
        if (handlers_.on_icon_event) handlers_.on_icon_event(event);
    } else if (method == "ContextMenu") {
        if (handlers_.on_context_menu) handlers_.on_context_menu(x, y);
    }
}

void StatusNotifierItem::register_with_watcher(Registered done) {
    auto pending = std::make_unique<Registered>(std::move(done));
    g_dbus_connection_call(connection_.get(), status_notifier_watcher, "/StatusNotifierWatcher",
                           status_notifier_watcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, cancellable_.get(), on_registered, pending.release());
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
    // Answered first: what the call does may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    platform::guarded("tray item call",
                      [&] { static_cast<StatusNotifierItem*>(self)->call(method, parameters); });
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError**,
                                              gpointer self) {
    GVariant* value = nullptr;
    platform::guarded("tray item property", [&] {
        value = static_cast<const StatusNotifierItem*>(self)->property(name);
    });
    return value ? value : g_variant_new_string("");
}

void StatusNotifierItem::on_menu_item(gpointer, guint, gpointer data) {
    auto& entry = *static_cast<MenuEntry*>(data);
    platform::guarded("tray menu item", [&] {
        if (entry.item->handlers_.on_menu_event) entry.item->handlers_.on_menu_event(entry.id);
    });
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Registered> done(static_cast<Registered*>(data));
    GError* raw = nullptr;
    const platform::OwnedVariant reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    platform::OwnedError error(raw);
    // Cancelled only by the item's end: nothing of it may be touched then.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    platform::guarded("tray item registration", [&] {
        if (!*done) return;
        if (error)
            (*done)(std::unexpected(std::string(error->message)));
        else
            (*done)({});
    });
}

} // namespace nesk::dbus
