#include "shell/gtk_tray_host.h"

#include <cstdio>

#include "bus/session_bus.h"
#include "shell/gtk_loop.h"

namespace nesk::shell {

TrayHost::TrayHost(TrayIconSpec spec, App& app)
    : spec_(std::move(spec)), app_(app), embedded_(spec_, app) {
    // Without a session bus the watch reports the name as absent at once.
    watch_id_ =
        g_bus_watch_name(G_BUS_TYPE_SESSION, status_notifier_watcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                         on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

TrayHost::~TrayHost() {
    g_bus_unwatch_name(watch_id_);
}

StatusNotifierItem::Handlers TrayHost::item_handlers() {
    return {
        [this](const TrayEvent& event) {
            if (spec_.on_icon_event) spec_.on_icon_event(app_, event);
        },
        [this](std::string_view item_id) {
            if (spec_.on_menu_event) spec_.on_menu_event(app_, item_id);
        },
        [this](int x, int y) { embedded_.pop_up_menu_at(x, y); },
    };
}

void TrayHost::offer_item(GDBusConnection* connection) {
    if (!item_ || item_->connection() != connection) {
        item_.reset();
        auto exported = StatusNotifierItem::export_on(connection, spec_, item_handlers());
        if (!exported) {
            std::fprintf(stderr, "the tray item could not be offered on the session bus: %s\n",
                         exported.error().c_str());
            embedded_.set_visible(true);
            return;
        }
        item_ = std::move(*exported);
    }
    item_->register_with_watcher([this](std::expected<void, std::string> registered) {
        // A watcher that refuses the item leaves the XEmbed icon as the way back.
        embedded_.set_visible(!registered);
        if (!registered)
            std::fprintf(stderr, "the panel refused the tray item: %s\n",
                         registered.error().c_str());
    });
}

void TrayHost::on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*,
                                   gpointer self) {
    guarded("tray watcher", [&] { static_cast<TrayHost*>(self)->offer_item(connection); });
}

void TrayHost::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    guarded("tray watcher", [&] { static_cast<TrayHost*>(self)->embedded_.set_visible(true); });
}

} // namespace nesk::shell
