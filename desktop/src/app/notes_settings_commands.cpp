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
    sqlite3* db = state.db.get();
    auto statement = store::prepare(db, select_notes_sql);
    if (!statement) return std::unexpected(statement.error());
    json::Value notes = json::Value::array();
    for (;;) {
        int step = sqlite3_step(statement->get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return std::unexpected(store::error_text(db));
        if (auto note = note_row_to_json(statement->get())) notes.push_back(std::move(*note));
    }
    return notes;
}

Status write_notes(AppState& state, const json::Value& data) {
    std::lock_guard lock(state.mutex);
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
