#include <algorithm>
#include <mutex>
#include <variant>
#include <vector>

#include "app/commands.h"
#include "shell/app.h"
#include "store/store.h"
#include "json/canonical.h"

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

// Why a stored day cannot be the base of a change: read_nesks answers it as an empty list, so a
// change made on what a page shows of it would replace every item it holds.
struct UnreadableDay {
    // The storage error of the read, or empty when the text was read and does not parse.
    std::string storage_error;
    std::string parse_error;
};

std::string unreadable_reason(const UnreadableDay& fault) {
    if (!fault.storage_error.empty()) return fault.storage_error;
    if (fault.parse_error == "recursion limit exceeded")
        return "it is nested deeper than " + std::to_string(json::max_depth) + " levels";
    return "it is not JSON";
}

std::string kept_as_it_is(const std::string& date, const UnreadableDay& fault) {
    return "the stored list of " + date + " cannot be read (" + unreadable_reason(fault) +
           "), so it is kept as it is and this change is not stored";
}

// The stored value of a day that a change is made on; no row is an empty list.
std::expected<json::Value, UnreadableDay> day_to_change(sqlite3* db, const std::string& date) {
    DayItems stored = read_day_items(db, date);
    if (auto* error = std::get_if<StorageError>(&stored))
        return std::unexpected(UnreadableDay{error->text, {}});
    auto* text = std::get_if<std::string>(&stored);
    if (!text) return json::Value::array();
    auto value = json::parse(*text);
    if (!value) return std::unexpected(UnreadableDay{{}, value.error()});
    return std::move(*value);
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
// joined by ", "; fails for a day that cannot be read at all.
std::expected<std::string, std::string> days_changed_since(sqlite3* db, const json::Value& data,
                                                           const json::Value& base) {
    std::string changed;
    if (!base.is_object()) return changed;
    for (const auto& [date, items] : data.items()) {
        auto based_on = base.find(date);
        if (based_on == base.end()) continue;
        auto stored = day_to_change(db, date);
        if (!stored) return std::unexpected(kept_as_it_is(date, stored.error()));
        if (matches_base(*stored, *based_on)) continue;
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

struct StoredDay {
    std::string date;
    // The day's items as the answer carries them.
    std::string items;
};

// The connection was written to between two slices of a read.
struct StoreChanged {};

using StoredDays = std::variant<std::vector<StoredDay>, StoreChanged>;

// Enough rows to keep a slice well under a millisecond of holding the lock.
constexpr std::size_t rows_per_slice = 64;

// A stored text in the saver's form is answered as it is; any other is read and written anew,
// and one that does not read counts as an empty list.
std::string answered_items(std::string stored) {
    if (json::is_canonical(stored)) return stored;
    return json::write(parse_items(stored));
}

// Reads every day, letting go of the lock after each `slice` rows (0: never) so that the other
// windows' commands are not held up by a long map. The open statement keeps other processes'
// writes out of what it reads; our own connection's writes in between are seen by their count,
// and then the caller reads again.
std::expected<StoredDays, std::string> read_stored_days(AppState& state, std::size_t slice) {
    std::vector<StoredDay> days;
    std::vector<StoredDay> fresh;
    auto take_fresh = [&] {
        for (auto& day : fresh)
            days.push_back({std::move(day.date), answered_items(std::move(day.items))});
        fresh.clear();
    };
    {
        std::unique_lock lock(state.mutex);
        sqlite3* db = state.db.get();
        auto statement = store::prepare(db, select_days_sql);
        if (!statement) return std::unexpected(statement.error());
        const auto changes = sqlite3_total_changes64(db);
        for (;;) {
            const int code = sqlite3_step(statement->get());
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) return std::unexpected(store::error_text(db));
            // A row with a column that cannot be read as text is left out.
            auto date = store::column_text(statement->get(), 0);
            auto items = store::column_text(statement->get(), 1);
            if (date && items) fresh.push_back({std::move(*date), std::move(*items)});
            if (slice == 0 || fresh.size() < slice) continue;
            lock.unlock();
            take_fresh();
            lock.lock();
            if (sqlite3_total_changes64(db) != changes) return StoreChanged{};
        }
    }
    take_fresh();
    return days;
}

// The day map's text: days in ascending byte order of their keys, of two rows with one key the
// later one, as a map of them would hold it.
json::Text day_map_text(std::vector<StoredDay> days) {
    std::ranges::stable_sort(days, {}, &StoredDay::date);
    std::size_t size = 2;
    for (const auto& day : days)
        size += day.date.size() + day.items.size() + 4;
    json::Text answer;
    answer.text.reserve(size);
    answer.text += '{';
    for (std::size_t index = 0; index < days.size(); ++index) {
        if (index + 1 < days.size() && days[index + 1].date == days[index].date) continue;
        if (answer.text.size() > 1) answer.text += ',';
        json::append_string(answer.text, days[index].date);
        answer.text += ':';
        answer.text += days[index].items;
    }
    answer.text += '}';
    return answer;
}

// Appends {depth, id, text} of each open item of the canonical array at `at`, in pre-order,
// copying `id` and `text` as they stand: in this form the text of a value is its writing.
void append_picker_entries(std::string_view text, std::size_t at, std::size_t depth,
                           std::string& out, bool& first) {
    std::size_t pos = at + 1;
    while (text[pos] != ']') {
        std::string_view id = "null";
        std::string_view item_text = "null";
        std::size_t children = std::string_view::npos;
        bool checked = false;
        std::size_t element_end;
        if (text[pos] == '{') {
            std::size_t member = pos + 1;
            while (text[member] != '}') {
                const std::size_t name_end = json::canonical_value_end(text, member);
                const std::string_view name = text.substr(member + 1, name_end - member - 2);
                const std::size_t value = name_end + 1;
                const std::size_t value_end = json::canonical_value_end(text, value);
                const std::string_view written = text.substr(value, value_end - value);
                if (name == "checked")
                    checked = written == "true";
                else if (name == "children" && text[value] == '[')
                    children = value;
                else if (name == "id")
                    id = written;
                else if (name == "text")
                    item_text = written;
                member = text[value_end] == ',' ? value_end + 1 : value_end;
            }
            element_end = member + 1;
        } else {
            element_end = json::canonical_value_end(text, pos);
        }
        if (!checked) {
            if (!first) out += ',';
            first = false;
            out += "{\"depth\":";
            out += std::to_string(depth);
            out += ",\"id\":";
            out += id;
            out += ",\"text\":";
            out += item_text;
            out += '}';
            if (children != std::string_view::npos)
                append_picker_entries(text, children, depth + 1, out, first);
        }
        pos = text[element_end] == ',' ? element_end + 1 : element_end;
    }
}

// Marks the days as written now. Every day a write was asked for counts, stored or not: reading
// one that did not change again costs little, missing one that did would keep a page behind.
void note_day_written(DayVersions& versions, std::string_view day) {
    versions.written.insert_or_assign(std::string(day), versions.now);
}

void note_written(DayVersions& versions, const json::Value& data) {
    if (!data.is_object()) return;
    ++versions.now;
    for (const auto& [day, items] : data.items())
        note_day_written(versions, day);
}

// Another connection (another program on the same folder, a tool) may have written any day since
// this connection last asked; from then on every read since an earlier number answers all days.
void see_outside_writes(AppState& state) {
    auto statement = store::prepare(state.db.get(), "PRAGMA data_version");
    std::int64_t data_version = -2;
    if (statement && sqlite3_step(statement->get()) == SQLITE_ROW)
        data_version = sqlite3_column_int64(statement->get(), 0);
    DayVersions& versions = state.versions;
    if (data_version == versions.data_version && data_version >= 0) return;
    versions.data_version = data_version;
    versions.outside_write = ++versions.now;
}

// The stored days of these keys, in the answer's form; a day without a row is left out.
std::expected<std::vector<StoredDay>, std::string>
read_days_named(sqlite3* db, const std::vector<std::string>& keys) {
    std::vector<StoredDay> days;
    for (const auto& key : keys) {
        DayItems stored = read_day_items(db, key);
        if (auto* error = std::get_if<StorageError>(&stored)) return std::unexpected(error->text);
        if (auto* text = std::get_if<std::string>(&stored))
            days.push_back({key, answered_items(std::move(*text))});
    }
    return days;
}

std::expected<std::vector<StoredDay>, std::string> read_all_days(AppState& state) {
    auto days = read_stored_days(state, rows_per_slice);
    if (!days) return std::unexpected(days.error());
    if (std::holds_alternative<StoreChanged>(*days)) days = read_stored_days(state, 0);
    if (!days) return std::unexpected(days.error());
    return std::get<std::vector<StoredDay>>(std::move(*days));
}

} // namespace

std::expected<json::Text, std::string> read_nesks(AppState& state) {
    auto days = read_all_days(state);
    if (!days) return std::unexpected(days.error());
    return day_map_text(std::move(*days));
}

std::expected<json::Text, std::string> read_named_nesks(AppState& state,
                                                        const std::vector<std::string>& days) {
    std::lock_guard lock(state.mutex);
    auto read = read_days_named(state.db.get(), days);
    if (!read) return std::unexpected(read.error());
    return day_map_text(std::move(*read));
}

std::expected<json::Text, std::string> read_nesks_since(AppState& state, std::uint64_t since) {
    std::unique_lock lock(state.mutex);
    see_outside_writes(state);
    // Writes from here on get later numbers, so the next read since this one sees them, whether
    // or not this one's days already hold them.
    const std::uint64_t version = ++state.versions.now;
    std::expected<std::vector<StoredDay>, std::string> days;
    if (since < state.versions.outside_write) {
        lock.unlock();
        days = read_all_days(state);
    } else {
        std::vector<std::string> changed;
        for (const auto& [day, written] : state.versions.written)
            if (written > since) changed.push_back(day);
        days = read_days_named(state.db.get(), changed);
    }
    if (!days) return std::unexpected(days.error());
    json::Text answer{"{\"days\":"};
    answer.text += day_map_text(std::move(*days)).text;
    answer.text += ",\"version\":" + std::to_string(version) + "}";
    return answer;
}

Status write_nesks(AppState& state, const json::Value& data, const json::Value* base) {
    std::lock_guard lock(state.mutex);
    note_written(state.versions, data);
    if (!base || !data.is_object()) return store::save_nesks(state.db.get(), data);
    return store::in_write_transaction(state.db.get(), [&]() -> Status {
        if (auto changed = days_changed_since(state.db.get(), data, *base); !changed)
            return std::unexpected(changed.error());
        else if (!changed->empty())
            return std::unexpected(std::string(stale_days_prefix) + *changed);
        return store::save_nesks(state.db.get(), data);
    });
}

bool day_stored_as(AppState& state, const std::string& date, const json::Value& value) {
    std::lock_guard lock(state.mutex);
    auto stored = day_to_change(state.db.get(), date);
    return stored && matches_base(*stored, value);
}

// The read and the write are one transaction: no other connection, such as a second copy of the
// program on the same folder, can store the day in between and have its change written over. A
// stored text that does not parse is refused, not written over with the one check.
Status check_item(shell::App& app, AppState& state, const std::string& date_str,
                  const std::string& item_id) {
    {
        std::lock_guard lock(state.mutex);
        sqlite3* db = state.db.get();
        ++state.versions.now;
        note_day_written(state.versions, date_str);
        auto checked = store::in_write_transaction(db, [&]() -> Status {
            auto items = day_to_change(db, date_str);
            if (!items && !items.error().storage_error.empty())
                return std::unexpected(items.error().storage_error);
            if (!items) return std::unexpected(kept_as_it_is(date_str, items.error()));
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

json::Text get_nesks_for_picker(AppState& state, const std::string& date_str) {
    std::lock_guard lock(state.mutex);
    json::Text answer{"["};
    auto stored = read_day_items(state.db.get(), date_str);
    if (auto* text = std::get_if<std::string>(&stored)) {
        if (json::is_canonical(*text)) {
            if (text->front() == '[') {
                bool first = true;
                append_picker_entries(*text, 0, 0, answer.text, first);
            }
        } else {
            json::Value entries = json::Value::array();
            json::Value items = parse_items(*text);
            if (items.is_array()) flatten_picker_items(items, 0, entries);
            return {json::write(entries)};
        }
    }
    answer.text += ']';
    return answer;
}

} // namespace nesk::app
