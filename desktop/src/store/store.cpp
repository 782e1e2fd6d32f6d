#include "store/store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/diagnostics.h"
#include "json/utf8.h"

namespace nesk::store {
namespace {

namespace fs = std::filesystem;

constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);

constexpr int busy_timeout_ms = 5000;

constexpr std::string_view pragma_batch =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8000;";
static_assert(pragma_batch.size() == 76);

// SQLite keeps each definition with these line breaks and blanks in the file, so the text is
// part of the stored format and must not be reflowed.
constexpr std::string_view schema_batch = R"(
        CREATE TABLE IF NOT EXISTS nesks (
            date  TEXT PRIMARY KEY,
            items TEXT NOT NULL DEFAULT '[]'
        );
        CREATE TABLE IF NOT EXISTS notes (
            id      TEXT PRIMARY KEY,
            name    TEXT NOT NULL DEFAULT '',
            content TEXT NOT NULL DEFAULT '',
            updated TEXT NOT NULL DEFAULT ''
        );
        CREATE TABLE IF NOT EXISTS settings (
            id   INTEGER PRIMARY KEY CHECK (id = 1),
            data TEXT NOT NULL DEFAULT '{}'
        );
    )";
static_assert(schema_batch.size() == 523);

std::string_view column_type_name(int type) {
    switch (type) {
    case SQLITE_NULL:
        return "Null";
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    default:
        return "Blob";
    }
}

std::string prepare_error_text(sqlite3* db, int code, std::string_view sql) {
    const int offset = sqlite3_error_offset(db);
    if ((code & 0xFF) != SQLITE_ERROR || offset < 0) return error_text(db);
    return error_text(db) + " in " + std::string(sql) + " at offset " + std::to_string(offset);
}

// The first statement of `sql` and the text behind it. The statement is null when the text
// holds none (only blanks or comments).
struct Prepared {
    Statement statement;
    std::string_view tail;
};

std::expected<Prepared, std::string> prepare_first(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int code =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &raw, &tail);
    Statement statement(raw);
    if (code != SQLITE_OK) return std::unexpected(prepare_error_text(db, code, sql));
    const auto used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    return Prepared{std::move(statement), sql.substr(used)};
}

// A row counts as done: callers that step through this never read one.
Status step(sqlite3* db, sqlite3_stmt* statement) {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW || code == SQLITE_DONE) return {};
    return std::unexpected(error_text(db));
}

Status reset(sqlite3* db, sqlite3_stmt* statement) {
    if (sqlite3_reset(statement) == SQLITE_OK) return {};
    return std::unexpected(error_text(db));
}

Status run_batch(sqlite3* db, std::string_view sql) {
    while (true) {
        auto prepared = prepare_first(db, sql);
        if (!prepared) return std::unexpected(prepared.error());
        if (!prepared->statement) return {};
        if (auto stepped = step(db, prepared->statement.get()); !stepped) return stepped;
        sql = prepared->tail;
    }
}

// Binds the texts to ?1, ?2, ... and steps once; the statement is reset afterwards so that it
// can serve the next row.
Status bind_and_step(sqlite3* db, sqlite3_stmt* statement,
                     std::initializer_list<std::string_view> texts) {
    int index = 1;
    for (std::string_view text : texts)
        if (auto bound = bind_text(db, statement, index++, text); !bound) return bound;
    if (auto stepped = step(db, statement); !stepped) return stepped;
    return reset(db, statement);
}

} // namespace

Status execute(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> texts) {
    auto statement = prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    return bind_and_step(db, statement->get(), texts);
}

Status for_each_row(sqlite3* db, std::string_view sql,
                    const std::function<void(sqlite3_stmt*)>& row) {
    auto statement = prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    for (;;) {
        const int code = sqlite3_step(statement->get());
        if (code == SQLITE_DONE) return {};
        if (code != SQLITE_ROW) return std::unexpected(error_text(db));
        row(statement->get());
    }
}

Status in_write_transaction(sqlite3* db, const std::function<Status()>& work) {
    if (auto in_place = store_file_in_place(db); !in_place) return in_place;
    if (auto begun = execute(db, "BEGIN IMMEDIATE", {}); !begun) return begun;
    Status done = work();
    if (done) done = execute(db, "COMMIT", {});
    // The first failure is the one to report; a failing rollback adds nothing to it.
    if (!done) (void)execute(db, "ROLLBACK", {});
    return done;
}

Status in_savepoint(sqlite3* db, const std::function<Status()>& work) {
    if (auto begun = execute(db, "SAVEPOINT part", {}); !begun) return begun;
    Status done = work();
    if (!done) (void)execute(db, "ROLLBACK TO part", {});
    (void)execute(db, "RELEASE part", {});
    return done;
}

namespace {

std::string_view member_text(const json::Value& element, const char* name) {
    if (!element.is_object()) return {};
    auto found = element.find(name);
    if (found == element.end() || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

using NoteTexts = std::array<std::string_view, 4>;

NoteTexts note_texts(const json::Value& note) {
    return {member_text(note, "id"), member_text(note, "name"), member_text(note, "content"),
            member_text(note, "updated")};
}

Status insert_note_rows(sqlite3* db, const std::vector<NoteTexts>& rows) {
    auto insert =
        prepare(db, "INSERT INTO notes (id, name, content, updated) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return std::unexpected(insert.error());
    for (const NoteTexts& row : rows) {
        auto inserted = bind_and_step(db, insert->get(), {row[0], row[1], row[2], row[3]});
        if (!inserted) return inserted;
    }
    return {};
}

Status delete_note_rows(sqlite3* db, const std::set<std::string_view>& ids) {
    auto remove = prepare(db, "DELETE FROM notes WHERE id = ?1");
    if (!remove) return std::unexpected(remove.error());
    for (std::string_view id : ids)
        if (auto removed = bind_and_step(db, remove->get(), {id}); !removed) return removed;
    return {};
}

Status insert_notes(sqlite3* db, const json::Value& notes) {
    if (auto removed = execute(db, "DELETE FROM notes", {}); !removed) return removed;
    std::vector<NoteTexts> rows;
    for (const json::Value& note : notes)
        rows.push_back(note_texts(note));
    return insert_note_rows(db, rows);
}

using NoteRow = std::array<std::string, 4>;

bool same_note(const NoteRow& row, const NoteTexts& texts) {
    return std::equal(row.begin(), row.end(), texts.begin());
}

// The stored note of this id; a row that cannot be read as text is no note a caller could have
// based anything on, so it compares as none of them.
std::optional<NoteRow> stored_note(sqlite3* db, std::string_view id) {
    auto select = prepare(db, "SELECT id, name, content, updated FROM notes WHERE id = ?1");
    if (!select || !bind_text(db, select->get(), 1, id)) return std::nullopt;
    if (sqlite3_step(select->get()) != SQLITE_ROW) return std::nullopt;
    NoteRow row;
    for (int index = 0; index < 4; ++index) {
        auto text = column_text(select->get(), index);
        if (!text) return NoteRow{"", "", "", "\x01"};
        row[index] = std::move(*text);
    }
    return row;
}

// Whether the stored note (none when there is no row) is still the one the caller based its
// change on.
bool unchanged_since(sqlite3* db, const NoteTexts& based_on) {
    auto stored = stored_note(db, based_on[0]);
    return !stored || same_note(*stored, based_on);
}

// Edited notes are removed and inserted again rather than replaced, so that two notes of the
// list with one id still fail on the key as a whole-list save does.
std::expected<KeptNotes, std::string> store_note_changes(sqlite3* db, const json::Value& notes,
                                                         const json::Value& base) {
    std::map<std::string_view, NoteTexts> before;
    if (base.is_array())
        for (const json::Value& note : base)
            before.emplace(member_text(note, "id"), note_texts(note));
    std::set<std::string_view> removed;
    for (const auto& [id, texts] : before)
        removed.insert(id);
    KeptNotes kept;
    // The ids of the copies live here, so that the rows written may point into them.
    std::vector<std::string> copy_ids;
    copy_ids.reserve(notes.size());
    std::vector<NoteTexts> written;
    for (const json::Value& note : notes) {
        NoteTexts texts = note_texts(note);
        removed.erase(texts[0]);
        auto known = before.find(texts[0]);
        if (known != before.end() && known->second == texts) continue;
        const bool based = known != before.end();
        auto stored = stored_note(db, texts[0]);
        if (stored && same_note(*stored, texts)) continue;
        if (stored && (!based || !same_note(*stored, known->second))) {
            copy_ids.push_back(new_note_id());
            kept.copies.emplace_back(std::string(texts[0]), copy_ids.back());
            texts[0] = copy_ids.back();
        }
        written.push_back(texts);
    }
    std::set<std::string_view> cleared;
    for (std::string_view id : removed) {
        if (unchanged_since(db, before.at(id)))
            cleared.insert(id);
        else
            kept.kept.emplace_back(id);
    }
    for (const NoteTexts& texts : written)
        cleared.insert(texts[0]);
    if (auto deleted = delete_note_rows(db, cleared); !deleted)
        return std::unexpected(deleted.error());
    if (auto inserted = insert_note_rows(db, written); !inserted)
        return std::unexpected(inserted.error());
    return kept;
}

std::optional<std::string> utf8_path_text(const fs::path& path) {
    std::string text = path.native();
    if (json::find_utf8_error(text)) return std::nullopt;
    return text;
}

std::expected<Database, StartupError> open_database(const fs::path& file) {
    const std::string message = "failed to open database";
    auto path = utf8_path_text(file);
    if (!path) return std::unexpected(StartupError{message, "the path is not valid UTF-8"});
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path->c_str(), &raw, open_flags, nullptr);
    // SQLite hands out a connection even when the open fails; it carries the message.
    Database db(raw);
    if (code != SQLITE_OK)
        return std::unexpected(
            StartupError{message, db ? error_text(db.get()) : std::string(sqlite3_errstr(code))});
    sqlite3_extended_result_codes(db.get(), 1);
    if (sqlite3_busy_timeout(db.get(), busy_timeout_ms) != SQLITE_OK)
        return std::unexpected(StartupError{message, error_text(db.get())});
    return db;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Only a regular file is read: a FIFO would wait for a writer at the open and a device such as
// /dev/zero would never end, so any other kind fails as a folder does. The kind is asked of the
// opened file itself, and the open does not wait, so nothing put in its place meanwhile can hang
// the start.
std::optional<std::string> read_utf8_file(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string text;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (json::find_utf8_error(text)) return std::nullopt;
    return text;
}

using Saver = Status (*)(sqlite3*, const json::Value&);

struct LegacyFile {
    const char* name;
    Saver save;
};

constexpr std::array<LegacyFile, 3> legacy_files = {
    LegacyFile{"nesks.json", save_nesks},
    LegacyFile{"notes.json", save_notes},
    LegacyFile{"settings.json", save_settings},
};

// The file takes its .bak name before it is read: once the rename has happened the import can
// never run twice, and when it cannot happen the file is left alone rather than imported at
// every start over what was saved since.
void import_legacy_file(sqlite3* db, const fs::path& data_dir, const LegacyFile& legacy) {
    const fs::path path = data_dir / legacy.name;
    std::error_code error;
    // Links are followed: a name whose target cannot be reached is left as it is.
    if (const auto status = fs::status(path, error); error || !fs::exists(status)) return;
    fs::path backup = path;
    backup += ".bak";
    fs::rename(path, backup, error);
    if (error) {
        // Left under its plain name, the file is not imported now nor at any later start: say so.
        platform::diagnostic("legacy file " + path.string() +
                             " not imported: cannot rename it to " + backup.filename().string() +
                             ": " + error.message());
        return;
    }
    auto text = read_utf8_file(backup);
    if (!text) return;
    auto value = json::parse(*text);
    if (!value) return;
    (void)legacy.save(db, *value);
}

void import_legacy_files(sqlite3* db, const fs::path& data_dir) {
    for (const LegacyFile& legacy : legacy_files)
        import_legacy_file(db, data_dir, legacy);
}

} // namespace

std::string error_text(sqlite3* db) {
    return sqlite3_errmsg(db);
}

namespace {

// SQLite tells whether the database file is still the one at its path; of its log it can only
// be told that the connection holds it open, and then it must be at its path.
bool log_gone(sqlite3* db) {
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
        return false;
    const char* database = sqlite3_db_filename(db, "main");
    const char* path = database && *database ? sqlite3_filename_wal(database) : nullptr;
    struct stat status {};
    return path && *path && ::stat(path, &status) != 0 && errno == ENOENT;
}

} // namespace

Status store_file_in_place(sqlite3* db) {
    int moved = 0;
    const bool main_moved =
        sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
    if (!main_moved && !log_gone(db)) return {};
    const char* path = sqlite3_db_filename(db, "main");
    return std::unexpected("the store file " + std::string(path ? path : "app.db") +
                           " was moved or deleted while Nesk was running, so nothing more is " +
                           "written to it: put it back, or quit Nesk and start it again");
}

std::string new_note_id() {
    std::random_device source;
    std::array<unsigned char, 16> bytes;
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(source());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) id += '-';
        id += digits[bytes[index] >> 4];
        id += digits[bytes[index] & 0x0F];
    }
    return id;
}

std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql) {
    auto prepared = prepare_first(db, sql);
    if (!prepared) return std::unexpected(prepared.error());
    if (!prepared->statement) return std::unexpected(std::string("not an SQL statement"));
    return std::move(prepared->statement);
}

Status bind_text(sqlite3* db, sqlite3_stmt* statement, int index, std::string_view text) {
    // A null pointer would bind SQL NULL, so an empty view still gets a real (empty) text.
    const char* data = text.data() ? text.data() : "";
    const int code =
        sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code == SQLITE_OK) return {};
    return std::unexpected(error_text(db));
}

std::expected<std::string, std::string> column_text(sqlite3_stmt* statement, int index) {
    const int type = sqlite3_column_type(statement, index);
    if (type != SQLITE_TEXT) {
        const char* name = sqlite3_column_name(statement, index);
        return std::unexpected("Invalid column type " + std::string(column_type_name(type)) +
                               " at index: " + std::to_string(index) +
                               ", name: " + (name ? name : ""));
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
    std::string text = bytes ? std::string(bytes, size) : std::string();
    if (auto invalid = json::find_utf8_error(text))
        return std::unexpected("Conversion error from type Text at index: " +
                               std::to_string(index) + ", " + invalid->text());
    return text;
}

std::expected<Database, StartupError> open_store(const fs::path& data_dir) {
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error)
        return std::unexpected(StartupError{"failed to create app data dir", error.message()});
    auto db = open_database(data_dir / "app.db");
    if (!db) return db;
    if (auto configured = run_batch(db->get(), pragma_batch); !configured)
        return std::unexpected(StartupError{"failed to configure database", configured.error()});
    if (auto created = run_batch(db->get(), schema_batch); !created)
        return std::unexpected(StartupError{"failed to create tables", created.error()});
    import_legacy_files(db->get(), data_dir);
    return db;
}

std::string start_failure_text(const StartupError& error, const fs::path& store) {
    return "Its store could not be opened (" + error.message + ": " + error.detail +
           ").\n\nThe store: " + store.string();
}

Status save_nesks(sqlite3* db, const json::Value& days) {
    if (!days.is_object()) return {};
    if (auto in_place = store_file_in_place(db); !in_place) return in_place;
    auto insert = prepare(db, "INSERT OR REPLACE INTO nesks (date, items) VALUES (?1, ?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& [date, items] : days.items()) {
        if (json::nesting_depth(items) > json::max_depth)
            return std::unexpected("the list of " + date + " is nested deeper than the store " +
                                   "reads back (" + std::to_string(json::max_depth) +
                                   " levels), so it is not stored");
        if (auto saved = bind_and_step(db, insert->get(), {date, json::write(items)}); !saved)
            return saved;
    }
    return {};
}

Status save_notes(sqlite3* db, const json::Value& notes) {
    if (!notes.is_array()) return {};
    return in_write_transaction(db, [&] { return insert_notes(db, notes); });
}

std::expected<KeptNotes, std::string> save_notes_changed_from(sqlite3* db, const json::Value& notes,
                                                              const json::Value& base) {
    if (!notes.is_array()) return KeptNotes{};
    std::expected<KeptNotes, std::string> kept;
    auto saved = in_write_transaction(db, [&]() -> Status {
        kept = store_note_changes(db, notes, base);
        if (!kept) return std::unexpected(kept.error());
        return {};
    });
    if (!saved) return std::unexpected(saved.error());
    return kept;
}

Status save_settings(sqlite3* db, const json::Value& settings) {
    if (auto in_place = store_file_in_place(db); !in_place) return in_place;
    return execute(db, "INSERT OR REPLACE INTO settings (id, data) VALUES (1, ?1)",
                   {json::write(settings)});
}

std::optional<json::Value> load_settings(sqlite3* db) {
    auto select = prepare(db, "SELECT data FROM settings WHERE id = 1");
    if (!select) return std::nullopt;
    if (sqlite3_step(select->get()) != SQLITE_ROW) return std::nullopt;
    auto text = column_text(select->get(), 0);
    sqlite3_reset(select->get());
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

} // namespace nesk::store
