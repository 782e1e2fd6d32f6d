#include "hotkeys/hotkeys.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/app.h"

namespace nesk::hotkeys {
namespace {

constexpr std::array<std::string_view, hotkey_count> default_texts = {
    "CommandOrControl+Shift+N", "CommandOrControl+Shift+Space", "CommandOrControl+Shift+A",
    "CommandOrControl+Shift+M"};

// What a press of each field's hotkey does, in field order, and how a desktop that lists the
// program's shortcuts names it.
struct Action {
    std::string_view window;
    void (*show)(shell::Window&);
    std::string_view event;
    std::string_view description;
};

constexpr std::array<Action, hotkey_count> actions = {{
    {"main", shell::bring_to_front, "focus-add-input", "Show the main window"},
    {"picker", shell::show_centered, "picker-shown", "Show Quick Pick"},
    {"adder", shell::show_centered, "adder-shown", "Show Quick Add"},
    {"main", shell::bring_to_front, "focus-notes", "Show the notes"},
}};

// The shortcut service as the registration routine reaches it, with the bookkeeping that keeps
// two registration runs from interleaving: the later one would otherwise store slots for
// shortcuts that the earlier one then unregisters or overwrites.
struct ShortcutServiceState {
    explicit ShortcutServiceState(std::shared_ptr<shortcuts::ShortcutService> shortcut_service)
        : service(std::move(shortcut_service)) {}

    // Whether the caller is to carry out the runs: false when another run is under way (it
    // takes the record next) or when `yield_to_earlier` and some run was asked for before.
    bool ask_for_run(const Hotkeys& hotkeys, bool yield_to_earlier) {
        std::lock_guard lock(mutex);
        if (yield_to_earlier && asked) return false;
        asked = true;
        pending = hotkeys;
        if (running) return false;
        running = true;
        return true;
    }

    // The record to register next, or none when the runs are over.
    std::optional<Hotkeys> next_run() {
        std::lock_guard lock(mutex);
        auto next = std::exchange(pending, std::nullopt);
        if (!next) running = false;
        return next;
    }

    std::shared_ptr<shortcuts::ShortcutService> service;
    // Guards the fields below; never held across a call of the service.
    std::mutex mutex;
    std::optional<Hotkeys> pending;
    bool running = false;
    bool asked = false;
};

} // namespace
} // namespace nesk::hotkeys

template <> struct nesk::shell::StateName<nesk::hotkeys::ShortcutServiceState> {
    static constexpr const char* value = "global-shortcut service";
};

namespace nesk::hotkeys {
namespace {

std::string type_failure(const json::Value& found, std::string_view expected) {
    return "invalid type: " + json::describe(found) + ", expected " + std::string(expected);
}

std::expected<Hotkeys, std::string> hotkeys_from_object(const json::Value& object) {
    Hotkeys hotkeys = default_hotkeys();
    std::array<bool, hotkey_count> set{};
    for (const auto& member : object.items()) {
        auto index = hotkeys_field_index(member.key());
        if (!index) continue;
        if (set[*index])
            return std::unexpected("duplicate field `" + std::string(field_names[*index]) + "`");
        if (!member.value().is_string())
            return std::unexpected(type_failure(member.value(), "a string"));
        hotkeys.fields[*index] = member.value().get<std::string>();
        set[*index] = true;
    }
    return hotkeys;
}

std::expected<Hotkeys, std::string> hotkeys_from_array(const json::Value& array) {
    Hotkeys hotkeys = default_hotkeys();
    // Elements past the fourth are never looked at, so a type failure before them wins.
    for (std::size_t i = 0; i < std::min(array.size(), hotkey_count); ++i) {
        if (!array[i].is_string()) return std::unexpected(type_failure(array[i], "a string"));
        hotkeys.fields[i] = array[i].get<std::string>();
    }
    if (array.size() > hotkey_count)
        return std::unexpected("invalid length " + std::to_string(array.size()) +
                               ", expected fewer elements in array");
    return hotkeys;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (auto found = text.find(from); found != std::string_view::npos;
         found = text.find(from, start)) {
        result.append(text.substr(start, found - start)).append(to);
        start = found + from.size();
    }
    return result.append(text.substr(start));
}

std::optional<std::size_t> index_of(const std::array<std::string_view, hotkey_count>& names,
                                    std::string_view name) {
    auto found = std::ranges::find(names, name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

std::array<std::string, hotkey_count> copy_slots(RegisteredShortcuts& registered) {
    std::lock_guard lock(registered.mutex);
    return registered.slots;
}

void store_slot(RegisteredShortcuts& registered, std::size_t index, std::string text) {
    std::lock_guard lock(registered.mutex);
    registered.slots[index] = std::move(text);
}

void report_failed_registration(std::size_t index, const std::string& error) {
    platform::diagnostic("Failed to register " + std::string(field_names[index]) + ": " + error);
}

// One run of the routine. The RegisteredShortcuts lock is taken only to copy or store slots,
// never across a service call: the service carries out its calls on the event-loop thread,
// whose hotkey handler takes that lock.
void register_record(shortcuts::ShortcutService& service, RegisteredShortcuts& registered,
                     const Hotkeys& hotkeys) {
    for (const auto& old_text : copy_slots(registered))
        if (!old_text.empty()) (void)service.unregister_shortcut(old_text);
    // A session without system-wide shortcuts has said so in one line of its own; a line for
    // each hotkey would only repeat it.
    if (!service.serves()) {
        for (std::size_t i = 0; i < hotkey_count; ++i)
            store_slot(registered, i, std::string());
        return;
    }
    std::array<std::string, hotkey_count> texts;
    std::ranges::transform(hotkeys.fields, texts.begin(),
                           [](const std::string& text) { return normalize_accelerator(text); });
    std::vector<shortcuts::NamedShortcut> named;
    for (std::size_t i = 0; i < hotkey_count; ++i) {
        // An empty text asks for no hotkey: the settings recorder sends four of them to free
        // the program's own grabs while it listens, and that is no failure to report.
        if (texts[i].empty()) {
            store_slot(registered, i, std::string());
            continue;
        }
        auto registration = service.register_shortcut(texts[i]);
        if (!registration) report_failed_registration(i, registration.error());
        // A failed slot is emptied: its old text was unregistered above, and left in place it
        // would still match presses, even of a shortcut that a later action now holds.
        store_slot(registered, i, registration ? texts[i] : std::string());
        if (registration)
            named.push_back({field_names[i], actions[i].description, texts[i], window_names[i]});
    }
    service.bind_actions(named);
}

void run_registrations(shell::App& app, const Hotkeys& hotkeys, bool yield_to_earlier) {
    auto state = app.states().get<ShortcutServiceState>();
    auto registered = registered_shortcuts_state(app);
    if (!state->ask_for_run(hotkeys, yield_to_earlier)) return;
    while (auto next = state->next_run())
        register_record(*state->service, *registered, *next);
}

// The first slot, in field order, whose text parses to the pressed shortcut.
std::optional<std::size_t> matching_slot(RegisteredShortcuts& registered,
                                         const shortcuts::Shortcut& pressed) {
    std::lock_guard lock(registered.mutex);
    for (std::size_t i = 0; i < hotkey_count; ++i) {
        auto parsed = shortcuts::parse_accelerator(registered.slots[i]);
        if (parsed && *parsed == pressed) return i;
    }
    return std::nullopt;
}

} // namespace

Hotkeys default_hotkeys() {
    Hotkeys hotkeys;
    std::ranges::copy(default_texts, hotkeys.fields.begin());
    return hotkeys;
}

std::expected<Hotkeys, std::string> hotkeys_from_value(const json::Value& value) {
    if (value.is_object()) return hotkeys_from_object(value);
    if (value.is_array()) return hotkeys_from_array(value);
    return std::unexpected(type_failure(value, "struct Hotkeys"));
}

std::optional<std::size_t> hotkeys_field_index(std::string_view key) {
    return index_of(field_names, key);
}

std::string normalize_accelerator(std::string_view text) {
    auto text_1 = replace_all(text, "CommandOrControl", "CmdOrCtrl");
    auto text_2 = replace_all(text_1, "Command", "CmdOrCtrl");
    return replace_all(text_2, "Control", "Ctrl");
}

void manage_registered_shortcuts(shell::StateRegistry& states) {
    states.manage_once(std::make_shared<RegisteredShortcuts>());
}

std::shared_ptr<RegisteredShortcuts> registered_shortcuts_state(shell::App& app) {
    return app.states().get<RegisteredShortcuts>();
}

void manage_shortcut_service(shell::StateRegistry& states,
                             std::shared_ptr<shortcuts::ShortcutService> service) {
    states.manage_once(std::make_shared<ShortcutServiceState>(std::move(service)));
}

std::shared_ptr<shortcuts::ShortcutService> shortcut_service(shell::App& app) {
    return app.states().get<ShortcutServiceState>()->service;
}

void apply_hotkeys(shell::App& app, const Hotkeys& hotkeys) {
    run_registrations(app, hotkeys, false);
}

void register_startup_hotkeys(shell::App& app, Hotkeys hotkeys) {
    run_registrations(app, hotkeys, true);
}

void on_global_shortcut(shell::App& app, const shortcuts::Shortcut& shortcut,
                        shortcuts::ShortcutState state, std::string_view activation_token) {
    if (state == shortcuts::ShortcutState::released) return;
    if (auto slot = matching_slot(*registered_shortcuts_state(app), shortcut))
        run_action(app, *slot, shell::checked_activation_token(activation_token).value_or(""));
}

std::optional<std::size_t> action_of_window_name(std::string_view name) {
    return index_of(window_names, name);
}

void run_action(shell::App& app, std::size_t index, std::string activation_token) {
    const Action& action = actions.at(index);
    auto window = app.get_window(action.window);
    if (!window) return;
    if (!activation_token.empty()) window->set_activation_token(std::move(activation_token));
    action.show(*window);
    app.emit(action.event);
}

} // namespace nesk::hotkeys
