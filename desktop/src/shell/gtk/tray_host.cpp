#include "shell/gtk/tray_host.h"

#include <cstdio>

#include <gdk/gdkx.h>

#include "dbus/session_bus.h"
#include "platform/event_loop.h"

namespace nesk::shell {

TrayHost::TrayHost(TrayIconSpec spec, App& app) : spec_(std::move(spec)), app_(app) {
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        embedded_ = std::make_unique<GtkTray>(spec_, app);
    GDBusConnection* bus = dbus::session_bus();
    if (!bus) {
        show_embedded(true);
        return;
    }
    watch_id_ = g_bus_watch_name_on_connection(bus, dbus::status_notifier_watcher,
                                               G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                               on_watcher_vanished, this, nullptr);
}

TrayHost::~TrayHost() {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
}

dbus::StatusNotifierItem::Handlers TrayHost::item_handlers() {
    return {
        [this](const TrayEvent& event) {
            if (spec_.on_icon_event) spec_.on_icon_event(app_, event);
        },
        [this](std::string_view item_id) {
            if (spec_.on_menu_event) spec_.on_menu_event(app_, item_id);
        },
        [this](int x, int y) {
            if (embedded_) embedded_->pop_up_menu_at(x, y);
        },
    };
}

void TrayHost::show_embedded(bool visible) {
    if (embedded_) embedded_->set_visible(visible);
}

void TrayHost::offer_item(GDBusConnection* connection) {
    if (!item_ || item_->connection() != connection) {
        item_.reset();
        auto exported = dbus::StatusNotifierItem::export_on(connection, spec_, item_handlers());
        if (!exported) {
            std::fprintf(stderr, "the tray item could not be offered on the session bus: %s\n",
                         exported.error().c_str());
            show_embedded(true);
            return;
        }
        item_ = std::move(*exported);
    }
    item_->register_with_watcher([this](std::expected<void, std::string> registered) {
        // A watcher that refuses the item leaves the XEmbed icon as the way back.
        show_embedded(!registered);
        if (!registered)
            std::fprintf(stderr, "the panel refused the tray item: %s\n",
                         registered.error().c_str());
    });
}

void TrayHost::on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*,
                                   gpointer self) {
    platform::guarded("tray watcher",
                      [&] { static_cast<TrayHost*>(self)->offer_item(connection); });
}

void TrayHost::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    platform::guarded("tray watcher", [&] { static_cast<TrayHost*>(self)->show_embedded(true); });
}

} // namespace nesk::shell
