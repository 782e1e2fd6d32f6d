// The tray icon as a StatusNotifierItem on the session bus, for the panels that show no XEmbed
// icons (KDE Plasma, GNOME's AppIndicator extension, waybar and most panels under Wayland): the
// panel draws the icon and the menu itself and calls back over D-Bus.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "platform/glib_handles.h"
#include "shell/app.h"

namespace nesk::dbus {

inline constexpr const char* status_notifier_watcher = "org.kde.StatusNotifierWatcher";

// The icon's pixels in the protocol's form: ARGB, one 32-bit big-endian word a pixel. Empty when
// the sizes do not match the bytes.
std::vector<std::uint8_t> argb_pixmap(const shell::Icon& icon);

class StatusNotifierItem {
  public:
    struct Handlers {
        std::function<void(const shell::TrayEvent&)> on_icon_event;
        std::function<void(std::string_view item_id)> on_menu_event;
        // The panel asks the item to open its menu itself, at this point of the screen.
        std::function<void(int x, int y)> on_context_menu;
    };
    using Registered = std::function<void(std::expected<void, std::string>)>;

    // Exports the item and its menu on the connection; the panel learns of it only through
    // `register_with_watcher`.
    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string>
    export_on(GDBusConnection* connection, const shell::TrayIconSpec& spec, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    GDBusConnection* connection() const { return connection_.get(); }
    // Asks the watcher on the bus to show the item; `done` runs on the event-loop thread,
    // unless the item is gone by then.
    void register_with_watcher(Registered done);

  private:
    struct MenuEntry {
        StatusNotifierItem* item;
        std::string id;
        platform::ObjectRef<GObject> menu_item;
    };

    StatusNotifierItem(GDBusConnection* connection, const shell::TrayIconSpec& spec,
                       Handlers handlers);
    std::expected<void, std::string> export_item();
    void export_menu(const std::vector<shell::TrayMenuItem>& menu);
    GVariant* property(std::string_view name) const;
    void call(std::string_view method, GVariant* parameters);

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                               const gchar* interface, const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* name, GError** error,
                                     gpointer self);
    static void on_menu_item(gpointer menu_item, guint timestamp, gpointer entry);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer done);

    platform::ObjectRef<GDBusConnection> connection_;
    Handlers handlers_;
    std::string tooltip_;
    std::vector<std::uint8_t> pixmap_;
    int pixmap_width_ = 0;
    int pixmap_height_ = 0;
    // From the panel for its next activation only; empty when there is none.
    std::string activation_token_;
    std::string bus_name_;
    guint object_id_ = 0;
    guint name_id_ = 0;
    platform::ObjectRef<GCancellable> cancellable_;
    platform::ObjectRef<GObject> menu_server_;
    platform::ObjectRef<GObject> menu_root_;
    std::vector<std::unique_ptr<MenuEntry>> entries_;
};

} // namespace nesk::dbus
