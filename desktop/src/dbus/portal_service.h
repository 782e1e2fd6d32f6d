// The system-wide shortcut service of a Wayland session: the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts), where the compositor, not the program, sees the keys.
// The portal binds a set of named shortcuts at once, each with a preferred trigger that the
// desktop may let the user change; an Activated signal stands for a press.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shortcuts/service.h"

namespace nesk::dbus {

class PortalShortcutService : public shortcuts::ShortcutService {
  public:
    explicit PortalShortcutService(shortcuts::ShortcutHandler handler);
    ~PortalShortcutService() override;

    // Whether the session bus has a desktop portal that offers global shortcuts. Blocks for the
    // portal's answer; a portal is started by the bus when it is not yet running.
    static bool offered();

    // On the event-loop thread: listens for the portal's signals, which reach the handler with
    // this application handle.
    void attach(shell::App& app);

    // The table only: the portal sees the set in bind_actions.
    std::expected<void, std::string> register_shortcut(std::string_view text) override;
    std::expected<void, std::string> unregister_shortcut(std::string_view text) override;
    // Replaces the bound set: the session holding the old one is closed and one of the same
    // token binds these shortcuts. A shortcut the desktop leaves out or without a key is named in
    // a "Failed to register" line that points to `nesk --show`.
    void bind_actions(std::span<const shortcuts::NamedShortcut> actions) override;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The shortcut in the portal's trigger form ("CTRL+SHIFT+space"): the modifiers CTRL, ALT, SHIFT
// and LOGO, then the key's keysym name; none for a key without a keysym.
std::optional<std::string> portal_trigger_of(const shortcuts::Shortcut& shortcut);

} // namespace nesk::dbus
