// The system-wide shortcut service as the hotkeys unit uses it: parse accelerator text,
// register and unregister it, and call one handler for presses and releases.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shortcuts/accelerator.h"

namespace nesk::shell {
class App;
}

namespace nesk::shortcuts {

enum class ShortcutState { pressed, released };

// Called for every press and release of a shortcut registered through the service, while the
// service holds the lock of its table; with the activation token that the system passed along
// for the user's action, as it came (empty when none).
using ShortcutHandler =
    std::function<void(shell::App&, const Shortcut&, ShortcutState, std::string_view)>;

// One action's registered accelerator, named as a service that binds named shortcuts shows it,
// with the window name of `nesk --show` that does the same, for a desktop key binding.
struct NamedShortcut {
    std::string_view id;
    std::string_view description;
    std::string text;
    std::string_view window_name;
};

class ShortcutService {
  public:
    virtual ~ShortcutService() = default;
    // False where the session has no system-wide shortcuts at all: the service has said so in
    // its own line, and a registration there is no failure worth a line of its own.
    virtual bool serves() const { return true; }
    // Takes no lock and waits for nothing.
    std::expected<Shortcut, std::string> parse(std::string_view text) const {
        return parse_accelerator(text);
    }
    // Carried out on the event-loop thread; a caller on another thread waits for it. Fails for a
    // text that does not parse, a shortcut already registered here, or a refusal of the system.
    virtual std::expected<void, std::string> register_shortcut(std::string_view text) = 0;
    virtual std::expected<void, std::string> unregister_shortcut(std::string_view text) = 0;
    // Called once a registration run is over, with the actions whose registration succeeded: a
    // service that binds a whole named set at once (the desktop portal) binds it here. Failures
    // it finds later it writes as "Failed to register <id>: <error>" lines.
    virtual void bind_actions(std::span<const NamedShortcut> actions) { (void)actions; }
};

} // namespace nesk::shortcuts
