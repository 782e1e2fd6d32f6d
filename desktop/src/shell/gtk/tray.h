// The XEmbed tray icon: a status icon in an X11 notification area with its context menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/glib_handles.h"
#include "shell/app.h"

namespace nesk::shell {

// The icon's pixels as a pixbuf; none when the sizes do not match the bytes.
platform::ObjectRef<GdkPixbuf> pixbuf_from_icon(const Icon& icon);

class GtkTray {
  public:
    // Made hidden: the tray host shows it where no panel takes the item over D-Bus.
    GtkTray(TrayIconSpec spec, App& app);
    ~GtkTray();
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    void set_visible(bool visible);
    // Opens the menu with its top left corner at this point of the screen.
    void pop_up_menu_at(int x, int y);

  private:
    struct MenuEntry {
        GtkTray* tray;
        std::string id;
    };

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon*, guint button, guint activate_time, gpointer self);
    static void on_menu_item(GtkMenuItem*, gpointer entry);
    static void place_at_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer point);

    void build_menu();
    void report(const GdkEventButton& event);
    bool opens_menu(const GdkEventButton& event) const;
    void pop_up_menu(guint button, guint32 time);

    TrayIconSpec spec_;
    App& app_;
    platform::ObjectRef<GtkWidget> menu_;
    std::vector<std::unique_ptr<MenuEntry>> entries_;
    platform::ObjectRef<GtkStatusIcon> icon_;
    GdkPoint menu_point_{};
};

} // namespace nesk::shell
