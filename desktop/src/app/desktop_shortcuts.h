// The system-wide shortcut service for the session the program runs in: key grabs on the X
// server in an X11 session, the desktop portal's global shortcuts in a Wayland session that
// offers them. Chosen once the toolkit has its display.
#pragma once

#include <memory>

#include "dbus/portal_service.h"
#include "shortcuts/x11_service.h"

namespace nesk::app {

class DesktopShortcutService : public shortcuts::ShortcutService {
  public:
    explicit DesktopShortcutService(shortcuts::ShortcutHandler handler);

    // On the event-loop thread once GTK is initialised. Where neither service serves, one line
    // on standard error says what the hotkeys need.
    void attach(shell::App& app);

    bool serves() const override { return chosen_ != nullptr; }
    std::expected<void, std::string> register_shortcut(std::string_view text) override;
    std::expected<void, std::string> unregister_shortcut(std::string_view text) override;
    void bind_actions(std::span<const shortcuts::NamedShortcut> actions) override;

  private:
    shortcuts::X11ShortcutService x11_;
    dbus::PortalShortcutService portal_;
    // One of the two above once attached; none where neither serves.
    shortcuts::ShortcutService* chosen_ = nullptr;
};

} // namespace nesk::app
