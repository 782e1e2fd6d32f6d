#include <mutex>
#include <variant>

#include "app/commands.h"
#include "shell/app.h"
#include "store/store.h"

namespace nesk::app {
namespace {

constexpr std::string_view select_days_sql = "SELECT date, items FROM nesks";
constexpr std::string_view select_day_sql = "SELECT items FROM nesks WHERE date = ?1";
constexpr std::string_view write_day_sql =
    "INSERT OR REPLACE INTO nesks (date, items) VALUES (?1, ?2)";

struct NoRow {};
struct StorageError {
    std::string text;
};
using DayItems = std::variant<std::string, NoRow, StorageError>;

DayItems read_day_items(sqlite3* db, const std::string& date_str) {
    auto statement = store::prepare(db, select_day_sql);
    if (!statement) return StorageError{statement.error()};
    if (auto bound = store::bind_text(db, statement->get(), 1, date_str); !bound)
        return StorageError{bound.error()};
    switch (sqlite3_step(statement->get())) {
    case SQLITE_ROW:
        break;
    case SQLITE_DONE:
        return NoRow{};
    default:
        return StorageError{store::error_text(db)};
    }
    auto text = store::column_text(statement->get(), 0);
    if (!text) return StorageError{text.error()};
    return std::move(*text);
}

// A stored day that does not parse counts as an empty list.
json::Value parse_items(const std::string& text) {
    auto value = json::parse(text);
    return value ? std::move(*value) : json::Value::array();
}

bool is_true(const json::Value& item, const char* key) {
    auto found = item.find(key);
    return found != item.end() && found->is_boolean() && found->get<bool>();
}

const json::Value* children_of(const json::Value& item) {
    if (!item.is_object()) return nullptr;
    auto found = item.find("children");
    return found != item.end() && found->is_array() ? &*found : nullptr;
}

json::Value member_or_null(const json::Value& item, const char* key) {
    if (!item.is_object()) return nullptr;
    auto found = item.find(key);
    return found != item.end() ? *found : json::Value(nullptr);
}

} // namespace

std::expected<json::Value, std::string> read_nesks(AppState& state) {
    std::lock_guard lock(state.mutex);
    json::Value days = json::Value::object();
    auto read = store::for_each_row(state.db.get(), select_days_sql, [&](sqlite3_stmt* row) {
        // A row with a column that cannot be read as text is left out.
        auto date = store::column_text(row, 0);
        auto items = store::column_text(row, 1);
        if (date && items) days[*date] = parse_items(*items);
    });
    if (!read) return std::unexpected(read.error());
    return days;
}

Status write_nesks(AppState& state, const json::Value& data) {
    std::lock_guard lock(state.mutex);
    return store::save_nesks(state.db.get(), data);
}

Status check_item(shell::App& app, AppState& state, const std::string& date_str,
                  const std::string& item_id) {
    DayItems stored;
    {
        std::lock_guard lock(state.mutex);
        stored = read_day_items(state.db.get(), date_str);
    }
    if (auto* error = std::get_if<StorageError>(&stored)) return std::unexpected(error->text);
    auto* text = std::get_if<std::string>(&stored);
    json::Value items = text ? parse_items(*text) : json::Value::array();
    if (items.is_array()) mark_item_checked(items, item_id);
    std::string written = json::write(items);
    {
        std::lock_guard lock(state.mutex);
        if (auto saved = store::execute(state.db.get(), write_day_sql, {date_str, written}); !saved)
            return saved;
    }
    if (app.get_window("main")) app.emit("refresh");
    return {};
}

bool mark_item_checked(json::Value& items, const std::string& wanted_id) {
    for (auto& item : items) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        if (id != item.end() && id->is_string() && id->get_ref<const std::string&>() == wanted_id) {
            item["checked"] = true;
            return true;
        }
        auto children = item.find("children");
        if (children != item.end() && children->is_array() &&
            mark_item_checked(*children, wanted_id))
            return true;
    }
    return false;
}

void flatten_picker_items(const json::Value& items, std::size_t depth, json::Value& entries) {
    for (const auto& item : items) {
        if (item.is_object() && is_true(item, "checked")) continue;
        entries.push_back({{"depth", depth},
                           {"id", member_or_null(item, "id")},
                           {"text", member_or_null(item, "text")}});
        if (const auto* children = children_of(item))
            flatten_picker_items(*children, depth + 1, entries);
    }
}

json::Value get_nesks_for_picker(AppState& state, const std::string& date_str) {
    std::lock_guard lock(state.mutex);
    json::Value entries = json::Value::array();
    auto stored = read_day_items(state.db.get(), date_str);
    if (auto* text = std::get_if<std::string>(&stored)) {
        json::Value items = parse_items(*text);
        if (items.is_array()) flatten_picker_items(items, 0, entries);
    }
    return entries;
}

} // namespace nesk::app
