#include "shortcuts/recording_service.h"

#include <algorithm>

namespace nesk::shortcuts {
namespace {

bool contains(const std::vector<Shortcut>& shortcuts, const Shortcut& shortcut) {
    return std::ranges::find(shortcuts, shortcut) != shortcuts.end();
}

} // namespace

RecordingShortcutService::RecordingShortcutService(ShortcutHandler handler)
    : handler_(std::move(handler)) {}

std::expected<void, std::string>
RecordingShortcutService::register_shortcut(std::string_view text) {
    return change_table("register ", text, &RecordingShortcutService::register_parsed);
}

std::expected<void, std::string>
RecordingShortcutService::unregister_shortcut(std::string_view text) {
    return change_table("unregister ", text, &RecordingShortcutService::unregister_parsed);
}

std::expected<void, std::string> RecordingShortcutService::change_table(std::string_view verb,
                                                                        std::string_view text,
                                                                        TableChange change) {
    record_call(std::string(verb) + std::string(text));
    auto shortcut = parse(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    return (this->*change)(text, *shortcut);
}

std::expected<void, std::string>
RecordingShortcutService::register_parsed(std::string_view text, const Shortcut& shortcut) {
    std::lock_guard lock(table_mutex_);
    if (contains(table_, shortcut))
        return std::unexpected(std::string(text) + " is already registered");
    if (contains(held_elsewhere_, shortcut))
        return std::unexpected(std::string(text) + " is already taken by another application");
    table_.push_back(shortcut);
    return {};
}

std::expected<void, std::string>
RecordingShortcutService::unregister_parsed(std::string_view text, const Shortcut& shortcut) {
    std::lock_guard lock(table_mutex_);
    auto found = std::ranges::find(table_, shortcut);
    if (found == table_.end()) return std::unexpected(std::string(text) + " is not registered");
    table_.erase(found);
    return {};
}

void RecordingShortcutService::hold_elsewhere(std::string_view text) {
    auto shortcut = parse(text);
    if (!shortcut) return;
    std::lock_guard lock(table_mutex_);
    held_elsewhere_.push_back(std::move(*shortcut));
}

void RecordingShortcutService::on_call(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(calls_mutex_);
    hook_ = std::move(hook);
}

void RecordingShortcutService::record_call(const std::string& line) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(calls_mutex_);
        calls_.push_back(line);
        hook = hook_;
    }
    if (hook) hook(line);
}

bool RecordingShortcutService::press(shell::App& app, std::string_view text) {
    return deliver(app, text, ShortcutState::pressed);
}

bool RecordingShortcutService::release(shell::App& app, std::string_view text) {
    return deliver(app, text, ShortcutState::released);
}

bool RecordingShortcutService::deliver(shell::App& app, std::string_view text,
                                       ShortcutState state) {
    auto shortcut = parse(text);
    if (!shortcut) return false;
    // The handler runs under the table lock, as a real service calls it.
    std::lock_guard lock(table_mutex_);
    if (!contains(table_, *shortcut)) return false;
    handler_(app, *shortcut, state, {});
    return true;
}

std::vector<std::string> RecordingShortcutService::calls() const {
    std::lock_guard lock(calls_mutex_);
    return calls_;
}

std::vector<Shortcut> RecordingShortcutService::registered() const {
    std::lock_guard lock(table_mutex_);
    return table_;
}

} // namespace nesk::shortcuts
