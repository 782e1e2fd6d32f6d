// The set-up hook and the run routine's pieces that do not depend on the toolkit.
#pragma once

#include <expected>
#include <string>

namespace nesk::shell {
class App;
}

namespace nesk::app {

// Opens the store, reads the hotkeys, registers AppState, starts the hotkey registration thread,
// builds the tray and attaches the window-event hooks.
std::expected<void, std::string> setup_hook(shell::App& app);

} // namespace nesk::app
