// The tray icon on whichever notification area the desktop has: the dbus::StatusNotifierItem while
// a watcher is on the session bus, the XEmbed icon otherwise. A watcher that comes later (a panel
// started or restarted) takes the item over then; one that goes gives the XEmbed icon back.
#pragma once

#include <memory>

#include <gio/gio.h>

#include "dbus/status_notifier.h"
#include "shell/app.h"
#include "shell/gtk/tray.h"

namespace nesk::shell {

class TrayHost {
  public:
    TrayHost(TrayIconSpec spec, App& app);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

  private:
    static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*,
                                    gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);

    void offer_item(GDBusConnection* connection);
    void show_embedded(bool visible);
    dbus::StatusNotifierItem::Handlers item_handlers();

    TrayIconSpec spec_;
    App& app_;
    // Only an X11 display has XEmbed notification areas; elsewhere the status icon would only
    // complain.
    std::unique_ptr<GtkTray> embedded_;
    std::unique_ptr<dbus::StatusNotifierItem> item_;
    guint watch_id_ = 0;
};

} // namespace nesk::shell
