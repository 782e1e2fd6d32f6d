#include <mutex>
#include <optional>

#include "app/commands.h"
#include "app/settings.h"
#include "store/store.h"
#include "json/canonical.h"

namespace nesk::app {
namespace {

constexpr std::string_view select_notes_sql =
    "SELECT id, name, content, updated FROM notes ORDER BY updated DESC";

// Appends the note of one row, or nothing when a column cannot be read as text. The columns
// are written straight into the answer, members in ascending order of their names.
void append_note_row(sqlite3_stmt* row, std::string& out) {
    std::string columns[4];
    for (int index = 0; index < 4; ++index) {
        auto text = store::column_text(row, index);
        if (!text) return;
        columns[index] = std::move(*text);
    }
    const auto& [id, name, content, updated] = columns;
    out += out.size() > 1 ? ",{\"content\":" : "{\"content\":";
    json::append_string(out, content);
    out += ",\"id\":";
    json::append_string(out, id);
    out += ",\"name\":";
    json::append_string(out, name);
    out += ",\"updated\":";
    json::append_string(out, updated);
    out += '}';
}

} // namespace

std::expected<json::Text, std::string> read_notes(AppState& state) {
    std::lock_guard lock(state.mutex);
    json::Text notes{"["};
    auto read = store::for_each_row(state.db.get(), select_notes_sql,
                                    [&](sqlite3_stmt* row) { append_note_row(row, notes.text); });
    if (!read) return std::unexpected(read.error());
    notes.text += ']';
    return notes;
}

std::expected<json::Value, std::string> write_notes(AppState& state, const json::Value& data,
                                                    const json::Value* base) {
    std::lock_guard lock(state.mutex);
    if (!base) {
        if (auto saved = store::save_notes(state.db.get(), data); !saved)
            return std::unexpected(saved.error());
        return nullptr;
    }
    auto kept = store::save_notes_changed_from(state.db.get(), data, *base);
    if (!kept) return std::unexpected(kept.error());
    if (kept->empty()) return nullptr;
    json::Value answer = {{"copies", json::Value::array()}, {"kept", json::Value::array()}};
    for (const auto& [id, copy] : kept->copies)
        answer["copies"].push_back({{"id", id}, {"copy", copy}});
    for (const auto& id : kept->kept)
        answer["kept"].push_back(id);
    return answer;
}

json::Value read_settings(AppState& state) {
    std::lock_guard lock(state.mutex);
    return load_settings(state.db.get());
}

Status write_settings(AppState& state, const json::Value& data) {
    std::lock_guard lock(state.mutex);
    return store::save_settings(state.db.get(), data);
}

} // namespace nesk::app
