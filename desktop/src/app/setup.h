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

// bring_to_front of the main window, when it still exists, presenting with the activation
// token when one is given.
void bring_main_to_front(shell::App& app, std::string activation_token = {});

// A request of another start: the empty text brings the main window forward, a window name of
// the command line acts as that hotkey does. The activation token that start was given, when it
// is one (checked_activation_token), goes to the present of that window; anything else is
// dropped and the window shown without it. False for a name that is none of them.
bool answer_instance_request(shell::App& app, std::string_view show,
                             std::string_view activation_token);

// The release of a left click brings the main window to the front.
void tray_click_handler(shell::App& app, const shell::TrayEvent& event);
// "show" brings the main window to the front; "quit" is save_then_quit.
void tray_menu_handler(shell::App& app, std::string_view item_id);

// The one road of Quit, for every entry that offers it: the pages take the keys that reached
// them and store the edits they hold unsaved (each waited for, at most about 2 s), then the
// process ends with exit code 0.
void save_then_quit(shell::App& app);
// The same road for SIGTERM, SIGINT and SIGHUP (a log-out, a shut-down, Ctrl+C); the process
// then ends as that signal would have ended it. On both roads, what the main page reported and
// could not store itself goes to the store, or failing that to the recovery file; at Quit, when
// even that fails, the user is asked before the program ends.
void save_then_end_by_signal(shell::App& app, int signal);

// A page's report of what it holds unsaved, kept for any end of the program (UnsavedEdits).
void keep_unsaved_report(shell::App& app, std::string_view label, std::string report);
// The main page's process ended on its own: what it reported unsaved is stored now, so that the
// page loaded again reads it; what the store refuses stays held for the end.
void store_what_a_lost_page_held(shell::App& app, std::string_view label);

} // namespace nesk::app
