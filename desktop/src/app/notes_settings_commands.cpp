#include <mutex>
#include <optional>

#include "app/commands.h"
#include "store/store.h"

namespace nesk::app {
namespace {

constexpr std::string_view select_notes_sql =
    "SELECT id, name, content, updated FROM notes ORDER BY updated DESC";

// The note of one row, or none when a column cannot be read as text.
std::optional<json::Value> note_row_to_json(sqlite3_stmt* row) {
    static constexpr const char* columns[] = {"id", "name", "content", "updated"};
    json::Value note = json::Value::object();
    for (int index = 0; index < 4; ++index) {
        auto text = store::column_text(row, index);
        if (!text) return std::nullopt;
        note[columns[index]] = std::move(*text);
    }
    return note;
}

} // namespace

std::expected<json::Value, std::string> read_notes(AppState& state) {
    std::lock_guard lock(state.mutex);
    json::Value notes = json::Value::array();
    auto read = store::for_each_row(state.db.get(), select_notes_sql, [&](sqlite3_stmt* row) {
        if (auto note = note_row_to_json(row)) notes.push_back(std::move(*note));
    });
    if (!read) return std::unexpected(read.error());
    return notes;
}

Status write_notes(AppState& state, const json::Value& data, const json::Value* base) {
    std::lock_guard lock(state.mutex);
    if (base) return store::save_notes_changed_from(state.db.get(), data, *base);
    return store::save_notes(state.db.get(), data);
}

json::Value read_settings(AppState& state) {
    std::lock_guard lock(state.mutex);
    return store::load_settings(state.db.get());
}

Status write_settings(AppState& state, const json::Value& data) {
    std::lock_guard lock(state.mutex);
    return store::save_settings(state.db.get(), data);
}

} // namespace nesk::app
