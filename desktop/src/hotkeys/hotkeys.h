// The four hotkeys: the record read from the settings or from update_hotkeys, accelerator
// normalisation, the registration routine and the handler of presses.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/state_registry.h"
#include "shortcuts/service.h"
#include "json/json.h"

namespace nesk::shell {
class App;
}

namespace nesk::hotkeys {

inline constexpr std::size_t hotkey_count = 4;

// Field names in record order: the order of the array form, of registration and of matching.
inline constexpr std::array<std::string_view, hotkey_count> field_names = {
    "showMain", "showPicker", "showAdder", "showNotes"};

struct Hotkeys {
    std::array<std::string, hotkey_count> fields;
    bool operator==(const Hotkeys&) const = default;
};

Hotkeys default_hotkeys();

// Reads a record from an object (by field name) or an array (by position); any other kind,
// a non-text field, a repeated field or more than four elements fail with the reader's text.
std::expected<Hotkeys, std::string> hotkeys_from_value(const json::Value& value);

// The field index of an exact, case-sensitive key.
std::optional<std::size_t> hotkeys_field_index(std::string_view key);

// "CommandOrControl" -> "CmdOrCtrl", then "Command" -> "CmdOrCtrl", then "Control" -> "Ctrl".
std::string normalize_accelerator(std::string_view text);

// The normalised accelerators last registered for each action; empty when none.
struct RegisteredShortcuts {
    std::mutex mutex;
    std::array<std::string, hotkey_count> slots;
};

// Registers a fresh RegisteredShortcuts; called once while the application is built.
void manage_registered_shortcuts(shell::StateRegistry& states);
std::shared_ptr<RegisteredShortcuts> registered_shortcuts_state(shell::App& app);

// Where the registration routine reaches the shortcut service; registered once while the
// application is built. The lookup ends the program when it was not registered.
void manage_shortcut_service(shell::StateRegistry& states,
                             std::shared_ptr<shortcuts::ShortcutService> service);
std::shared_ptr<shortcuts::ShortcutService> shortcut_service(shell::App& app);

// Unregisters what is registered, then registers the record's normalised texts in field order,
// leaving a field with the empty text without a hotkey; a failure writes "Failed to register
// <field>: <error>" to standard error and empties that field's slot. In a session without
// system-wide shortcuts all slots stay empty without a line: the service has written its own.
// Runs never interleave: a call made while another run is under way hands its record to that run,
// which registers it next, and returns at once without waiting.
void apply_hotkeys(shell::App& app, const Hotkeys& hotkeys);

// Body of the detached thread that set-up starts: apply_hotkeys, unless a run was already asked
// for, since that one carries a record newer than the settings that set-up read.
void register_startup_hotkeys(shell::App& app, Hotkeys hotkeys);

// The window names of `nesk --show`, one for each action in field order.
inline constexpr std::array<std::string_view, hotkey_count> window_names = {"main", "picker",
                                                                            "adder", "notes"};
std::optional<std::size_t> action_of_window_name(std::string_view name);

// What a press of the field's hotkey does: shows its window, when it still exists, and sends its
// page the action's event. A checked activation token, when the request brought one, goes to
// that window's present.
void run_action(shell::App& app, std::size_t index, std::string activation_token = {});

// The shortcut service's one handler: a press shows the first matching action's window, with
// the press's activation token when it is one (shell::checked_activation_token), and sends its
// event; a release returns at once.
void on_global_shortcut(shell::App& app, const shortcuts::Shortcut& shortcut,
                        shortcuts::ShortcutState state, std::string_view activation_token = {});

} // namespace nesk::hotkeys

template <> struct nesk::shell::StateName<nesk::hotkeys::RegisteredShortcuts> {
    static constexpr const char* value = "nesk_desktop_lib::RegisteredShortcuts";
};
