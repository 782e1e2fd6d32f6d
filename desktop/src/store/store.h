// The local store: app.db in the data folder, its schema and legacy import, the savers and the
// settings loader, and the column readers whose error texts the reading commands hand on.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "json/json.h"

namespace nesk::store {

using Status = std::expected<void, std::string>;

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A fatal start-up failure: message such as "failed to open database" and the underlying error.
struct StartupError {
    std::string message;
    std::string detail;
};

// Creates the folder, opens app.db, configures it, creates the tables and imports the legacy
// files. Only the import never fails.
std::expected<Database, StartupError> open_store(const std::filesystem::path& data_dir);

// What the user is told when the store at this path cannot be opened at start.
std::string start_failure_text(const StartupError& error, const std::filesystem::path& store);

// A day whose list nests deeper than the store reads back is not written: the saver fails on it
// with a text that names it, and the days before it stay written.
Status save_nesks(sqlite3* db, const json::Value& days);
Status save_notes(sqlite3* db, const json::Value& notes);

// What a save of changed notes kept beside the caller's copy, because another writer had stored
// the note differently since the caller's base.
struct KeptNotes {
    // The caller's edited note went in under a new id (second), beside the other writer's note
    // under its id (first).
    std::vector<std::pair<std::string, std::string>> copies;
    // Notes the caller deleted that another writer had changed: they stay stored.
    std::vector<std::string> kept;
    bool empty() const { return copies.empty() && kept.empty(); }
};

// Stores what changed from `base` (the notes as the caller last read or saved them) to `notes`:
// notes gone from the list are removed, new or edited ones written, and every other stored note,
// such as one another program made meanwhile, stays. A note that another writer stored anew
// since the base is never written over: an edit of it goes in as a new note beside it, and a
// deletion of it is not made. All of it or nothing.
std::expected<KeptNotes, std::string> save_notes_changed_from(sqlite3* db, const json::Value& notes,
                                                              const json::Value& base);
Status save_settings(sqlite3* db, const json::Value& settings);
// The stored settings value; none when none is stored or what is stored cannot be read as JSON.
std::optional<json::Value> load_settings(sqlite3* db);

// The connection's error text for a failed step or reset.
std::string error_text(sqlite3* db);

// Fails when app.db or its write-ahead log is no longer the file at its path (moved or deleted
// while the program runs): what is written then would go where no later start finds it. Every
// saver asks this before it writes.
Status store_file_in_place(sqlite3* db);

// A new random note id, in the form the pages make (UUID version 4 text).
std::string new_note_id();

// Prepares one statement; a positioned error gets " in <sql> at offset N".
std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

// Prepares the statement, binds the texts to ?1, ?2, ... and steps it once.
Status execute(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> texts);

// Steps through every row of a statement without parameters, handing each row to `row`; fails
// with the storage error's text when the prepare or a step fails.
Status for_each_row(sqlite3* db, std::string_view sql,
                    const std::function<void(sqlite3_stmt*)>& row);

// Runs `work` as one transaction that holds the write lock from its start, so that what it reads
// no other connection can change before it writes; undone when any of it or the commit fails.
Status in_write_transaction(sqlite3* db, const std::function<Status()>& work);

// Runs `work` inside a transaction as a part of it that is undone alone when it fails.
Status in_savepoint(sqlite3* db, const std::function<Status()>& work);

// Binds a text parameter (1-based).
Status bind_text(sqlite3* db, sqlite3_stmt* statement, int index, std::string_view text);

// Column `index` of the current row as UTF-8 text, or the error text of a column that holds
// another type or bytes that are not UTF-8.
std::expected<std::string, std::string> column_text(sqlite3_stmt* statement, int index);

} // namespace nesk::store
