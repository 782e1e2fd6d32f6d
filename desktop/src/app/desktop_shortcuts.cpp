#include "app/desktop_shortcuts.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include "platform/diagnostics.h"

namespace nesk::app {
namespace {

// Under Wayland the compositor keeps the keys from X clients, XWayland's included, unless one
// of them has the focus: key grabs there are no system-wide hotkeys.
bool wayland_session(GdkDisplay* display) {
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) return true;
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return wayland && *wayland;
}

constexpr const char* no_service_line =
    "Hotkeys need the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts),"
    " which this session does not offer, or a key binding of the desktop's own to the command"
    " `nesk --show main|picker|adder|notes`";

} // namespace

DesktopShortcutService::DesktopShortcutService(shortcuts::ShortcutHandler handler)
    : x11_(handler), portal_(handler) {}

void DesktopShortcutService::attach(shell::App& app) {
    GdkDisplay* display = gdk_display_get_default();
    const bool x11_display = display && GDK_IS_X11_DISPLAY(display);
    if (!wayland_session(display)) {
        x11_.attach(app);
        if (x11_display)
            chosen_ = &x11_;
        else
            platform::diagnostic(no_service_line);
        return;
    }
    if (dbus::PortalShortcutService::offered()) {
        portal_.attach(app);
        chosen_ = &portal_;
        return;
    }
    platform::diagnostic(no_service_line);
    // Through XWayland the grabs still serve while one of the program's windows has the focus.
    if (x11_display) {
        x11_.attach(app);
        chosen_ = &x11_;
    }
}

std::expected<void, std::string> DesktopShortcutService::register_shortcut(std::string_view text) {
    if (!chosen_) return std::unexpected(std::string("no system-wide shortcut service here"));
    return chosen_->register_shortcut(text);
}

std::expected<void, std::string>
DesktopShortcutService::unregister_shortcut(std::string_view text) {
    if (!chosen_) return std::unexpected(std::string("no system-wide shortcut service here"));
    return chosen_->unregister_shortcut(text);
}

void DesktopShortcutService::bind_actions(std::span<const shortcuts::NamedShortcut> actions) {
    if (chosen_) chosen_->bind_actions(actions);
}

} // namespace nesk::app
