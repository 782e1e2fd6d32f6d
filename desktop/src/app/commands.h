// The command bodies: plain functions over decoded arguments. Each data command takes
// the AppState lock itself while it uses the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "hotkeys/hotkeys.h"
#include "json/json.h"

namespace nesk::shell {
class App;
}

namespace nesk::app {

using Status = std::expected<void, std::string>;

// Day lists.
std::expected<json::Text, std::string> read_nesks(AppState& state);
// The day map of only the named days that are stored.
std::expected<json::Text, std::string> read_named_nesks(AppState& state,
                                                        const std::vector<std::string>& days);
// {"days": the day map of the days written since the read that answered `since` (every day for
// 0, or when another connection wrote meanwhile), "version": what to pass as `since` next time}.
std::expected<json::Text, std::string> read_nesks_since(AppState& state, std::uint64_t since);
// With `base`, a map from day key to the stored value that the change was made on (null for a
// day without a row), the write happens only while each of those days is still stored so;
// otherwise nothing is written and the call fails with stale_days_prefix and those days.
Status write_nesks(AppState& state, const json::Value& data, const json::Value* base = nullptr);
inline constexpr std::string_view stale_days_prefix = "changed in the store meanwhile: ";
// Whether the day is stored with this value (no row counting as an empty list).
bool day_stored_as(AppState& state, const std::string& date, const json::Value& value);
Status check_item(shell::App& app, AppState& state, const std::string& date_str,
                  const std::string& item_id);
json::Text get_nesks_for_picker(AppState& state, const std::string& date_str);

// Marks the first item with this text id, in pre-order; whether one was found.
bool mark_item_checked(json::Value& items, const std::string& wanted_id);
// The open items in pre-order as {depth, id, text}; a checked item hides its whole subtree.
void flatten_picker_items(const json::Value& items, std::size_t depth, json::Value& entries);

// Notes and settings.
std::expected<json::Text, std::string> read_notes(AppState& state);
// With `base`, the notes as the page last read or stored them, only what changed since is stored,
// and a note another writer stored anew since is never written over. The answer is null, or,
// when such notes were kept, {"copies": [{"id", "copy"}], "kept": [id]}: the caller's edit of
// note `id` went in as note `copy` beside the other writer's, and the deletions of the `kept`
// notes were not made.
std::expected<json::Value, std::string> write_notes(AppState& state, const json::Value& data,
                                                    const json::Value* base = nullptr);
json::Value read_settings(AppState& state);
Status write_settings(AppState& state, const json::Value& data);

// Windows and the system.
void hide_picker(shell::App& app);
void hide_adder(shell::App& app);
void refresh_main(shell::App& app);
json::Value list_dir(const std::string& path);
Status open_url(const std::string& url);
Status open_in_editor(const std::string& editor_cmd, const std::string& file);

// What an earlier end of the program could not store (the recovery file's entries), or null;
// and the file's removal, once the page has taken them back.
json::Value read_unsaved(shell::App& app);
Status drop_unsaved(shell::App& app);

// Hotkeys.
void update_hotkeys(shell::App& app, const hotkeys::Hotkeys& hotkeys);

} // namespace nesk::app
