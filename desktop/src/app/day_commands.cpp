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

// The stored value of a day as the pages read it: no row and text that does not parse are an empty
// list.
std::expected<json::Value, std::string> day_items_or_empty(sqlite3* db, const std::string& date) {
    DayItems stored = read_day_items(db, date);
    if (auto* error = std::get_if<StorageError>(&stored)) return std::unexpected(error->text);
    auto* text = std::get_if<std::string>(&stored);
    return text ? parse_items(*text) : json::Value::array();
}

// A day counts as unchanged while its stored value equals the one the writer based its change on.
// A day without a row and a stored null count as an empty list, as they do for the pages.
bool matches_base(const json::Value& stored, const json::Value& based_on) {
    auto as_list = [](const json::Value& value) {
        return value.is_null() ? json::Value::array() : value;
    };
    return as_list(stored) == as_list(based_on);
}

// The days of `data` named in `base` whose stored value is no longer the one named there,
// joined by ", ".
std::expected<std::string, std::string> days_changed_since(sqlite3* db, const json::Value& data,
                                                           const json::Value& base) {
    std::string changed;
    if (!base.is_object()) return changed;
    for (const auto& [date, items] : data.items()) {
        auto based_on = base.find(date);
        if (based_on == base.end()) continue;
        DayItems stored = read_day_items(db, date);
        if (auto* error = std::get_if<StorageError>(&stored)) return std::unexpected(error->text);
        auto* text = std::get_if<std::string>(&stored);
        const json::Value value = text ? parse_items(*text) : json::Value(nullptr);
        if (matches_base(value, *based_on)) continue;
        if (!changed.empty()) changed += ", ";
        changed += date;
    }
    return changed;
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

Status write_nesks(AppState& state, const json::Value& data, const json::Value* base) {
    std::lock_guard lock(state.mutex);
    if (!base || !data.is_object()) return store::save_nesks(state.db.get(), data);
    return store::in_write_transaction(state.db.get(), [&]() -> Status {
        if (auto changed = days_changed_since(state.db.get(), data, *base); !changed)
            return std::unexpected(changed.error());
        else if (!changed->empty())
            return std::unexpected(std::string(stale_days_prefix) + *changed);
        return store::save_nesks(state.db.get(), data);
    });
}

// The read and the write are one transaction: no other connection, such as a second copy of the
// program on the same folder, can store the day in between and have its change written over.
Status check_item(shell::App& app, AppState& state, const std::string& date_str,
                  const std::string& item_id) {
    {
        std::lock_guard lock(state.mutex);
        sqlite3* db = state.db.get();
        auto checked = store::in_write_transaction(db, [&]() -> Status {
            auto items = day_items_or_empty(db, date_str);
            if (!items) return std::unexpected(items.error());
            if (items->is_array()) mark_item_checked(*items, item_id);
            return store::execute(db, write_day_sql, {date_str, json::write(*items)});
        });
        if (!checked) return checked;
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
