// GtkStatusIcon is deprecated in GTK 3 but is what embeds in an XEmbed notification area; this
// file alone is built without the deprecation warnings.
#include "shell/gtk/tray.h"

#include <optional>

#include "platform/event_loop.h"

namespace nesk::shell {
namespace {

std::optional<TrayEvent::Button> button_of(guint number) {
    switch (number) {
    case 1:
        return TrayEvent::Button::left;
    case 2:
        return TrayEvent::Button::middle;
    case 3:
        return TrayEvent::Button::right;
    default:
        return std::nullopt;
    }
}

std::optional<TrayEvent> tray_event_of(const GdkEventButton& event) {
    auto button = button_of(event.button);
    if (!button) return std::nullopt;
    switch (event.type) {
    case GDK_BUTTON_PRESS:
        return TrayEvent{TrayEvent::Kind::click, *button, TrayEvent::ButtonState::down, {}};
    case GDK_BUTTON_RELEASE:
        return TrayEvent{TrayEvent::Kind::click, *button, TrayEvent::ButtonState::up, {}};
    case GDK_2BUTTON_PRESS:
        return TrayEvent{TrayEvent::Kind::double_click, *button, TrayEvent::ButtonState::down, {}};
    default:
        return std::nullopt;
    }
}

} // namespace

platform::ObjectRef<GdkPixbuf> pixbuf_from_icon(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
        return nullptr;
    platform::OwnedBytes bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return platform::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     icon.width, icon.height, icon.width * 4));
}

GtkTray::GtkTray(TrayIconSpec spec, App& app) : spec_(std::move(spec)), app_(app) {
    build_menu();
    icon_ = platform::adopt(gtk_status_icon_new());
    if (spec_.icon)
        if (auto pixbuf = pixbuf_from_icon(*spec_.icon))
            gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
    if (!spec_.tooltip.empty())
        gtk_status_icon_set_tooltip_text(icon_.get(), spec_.tooltip.c_str());
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup_menu), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
}

GtkTray::~GtkTray() {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
    gtk_widget_destroy(menu_.get());
}

void GtkTray::set_visible(bool visible) {
    gtk_status_icon_set_visible(icon_.get(), visible);
}

void GtkTray::pop_up_menu_at(int x, int y) {
    if (spec_.menu.empty()) return;
    menu_point_ = {x, y};
    gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, place_at_point, &menu_point_, 0,
                   gtk_get_current_event_time());
}

void GtkTray::place_at_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer point) {
    const auto& at = *static_cast<const GdkPoint*>(point);
    *x = at.x;
    *y = at.y;
    // Kept on the screen by the toolkit when the point is near its edge.
    *push_in = TRUE;
}

void GtkTray::build_menu() {
    menu_ = platform::retain_floating(gtk_menu_new());
    for (const auto& item : spec_.menu) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        auto& entry = entries_.emplace_back(std::make_unique<MenuEntry>(this, item.id));
        g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item), entry.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
        gtk_widget_show(widget);
    }
}

void GtkTray::report(const GdkEventButton& event) {
    auto tray_event = tray_event_of(event);
    if (tray_event && spec_.on_icon_event) spec_.on_icon_event(app_, *tray_event);
}

bool GtkTray::opens_menu(const GdkEventButton& event) const {
    if (event.type != GDK_BUTTON_PRESS || spec_.menu.empty()) return false;
    return event.button == 3 || (event.button == 1 && spec_.menu_on_left_click);
}

void GtkTray::pop_up_menu(guint button, guint32 time) {
    gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu,
                   icon_.get(), button, time);
}

gboolean GtkTray::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto& tray = *static_cast<GtkTray*>(self);
    platform::guarded("tray icon event", [&] {
        tray.report(*event);
        if (tray.opens_menu(*event)) tray.pop_up_menu(event->button, event->time);
    });
    // Handled here, so the status icon's own activate and popup-menu signals stay silent.
    return TRUE;
}

void GtkTray::on_popup_menu(GtkStatusIcon*, guint button, guint activate_time, gpointer self) {
    // Only the keyboard gets here: button events are handled above.
    platform::guarded("tray menu",
                      [&] { static_cast<GtkTray*>(self)->pop_up_menu(button, activate_time); });
}

void GtkTray::on_menu_item(GtkMenuItem*, gpointer data) {
    auto& entry = *static_cast<MenuEntry*>(data);
    platform::guarded("tray menu item", [&] {
        if (entry.tray->spec_.on_menu_event)
            entry.tray->spec_.on_menu_event(entry.tray->app_, entry.id);
    });
}

} // namespace nesk::shell
