// The set-up hook with the tray and window-event handlers it installs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hotkeys/hotkeys.h"
#include "shell/app.h"
#include "json/json.h"

namespace nesk::app {

// Opens the store, reads the hotkeys, registers AppState, starts the hotkey registration thread,
// builds the tray and attaches the window-event hooks.
std::expected<void, std::string> setup_hook(shell::App& app);

// The stored settings' `hotkeys` member as a record; all four defaults when it is missing or
// cannot be read.
hotkeys::Hotkeys hotkeys_from_settings(const json::Value& settings);

// bring_to_front of the main window, when it still exists.
void bring_main_to_front(shell::App& app);

// The release of a left click brings the main window to the front.
void tray_click_handler(shell::App& app, const shell::TrayEvent& event);
// "show" brings the main window to the front; "quit" ends the program with exit code 0.
void tray_menu_handler(shell::App& app, std::string_view item_id);

} // namespace nesk::app
