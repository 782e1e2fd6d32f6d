#include "store/store.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace nesk::store {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void exec(sqlite3* db, const std::string& sql) {
    char* raw_error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &raw_error);
    const std::string error = raw_error ? raw_error : "";
    sqlite3_free(raw_error);
    ASSERT_EQ(code, SQLITE_OK) << sql << ": " << error;
}

// Every row of the query, each column read as text.
Rows query(sqlite3* db, std::string_view sql) {
    Rows rows;
    auto statement = prepare(db, sql);
    EXPECT_TRUE(statement) << statement.error();
    if (!statement) return rows;
    while (sqlite3_step(statement->get()) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement->get()); ++i) {
            auto text = column_text(statement->get(), i);
            row.push_back(text ? *text : "<" + text.error() + ">");
        }
    }
    return rows;
}

Rows all_days(sqlite3* db) {
    return query(db, "SELECT date, items FROM nesks ORDER BY date");
}
Rows all_notes(sqlite3* db) {
    return query(db, "SELECT id, name, content, updated FROM notes ORDER BY id");
}
Rows all_settings(sqlite3* db) {
    return query(db, "SELECT data FROM settings");
}

json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// The names in the folder apart from the database and SQLite's own files beside it.
std::set<std::string> legacy_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("app.db")) names.insert(name);
    }
    return names;
}

// A fresh folder per test, removed afterwards; the data folder inside it starts missing.
class StoreTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nesk-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_dir_ = root_ / "roaming" / "nesk";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    Database open() {
        auto db = open_store(data_dir_);
        EXPECT_TRUE(db) << db.error().message << ": " << db.error().detail;
        return db ? std::move(*db) : Database();
    }

    // A store with rows in it, closed again, so that a later start can be watched.
    void seed(const std::function<void(sqlite3*)>& fill) {
        Database db = open();
        ASSERT_TRUE(db);
        fill(db.get());
    }

    void write_legacy(std::string_view name, std::string_view bytes) {
        fs::create_directories(data_dir_);
        write_file(data_dir_ / name, bytes);
    }

    fs::path root_;
    fs::path data_dir_;
};

// ---- database file and schema ----

TEST_F(StoreTest, FirstStartCreatesFolderAndEmptyTablesInWalMode) {
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_TRUE(fs::is_regular_file(data_dir_ / "app.db"));
    EXPECT_EQ(
        query(db.get(), "SELECT name, sql FROM sqlite_master ORDER BY name"),
        (Rows{{"nesks", "CREATE TABLE nesks (\n"
                        "            date  TEXT PRIMARY KEY,\n"
                        "            items TEXT NOT NULL DEFAULT '[]'\n"
                        "        )"},
              {"notes", "CREATE TABLE notes (\n"
                        "            id      TEXT PRIMARY KEY,\n"
                        "            name    TEXT NOT NULL DEFAULT '',\n"
                        "            content TEXT NOT NULL DEFAULT '',\n"
                        "            updated TEXT NOT NULL DEFAULT ''\n"
                        "        )"},
              {"settings", "CREATE TABLE settings (\n"
                           "            id   INTEGER PRIMARY KEY CHECK (id = 1),\n"
                           "            data TEXT NOT NULL DEFAULT '{}'\n"
                           "        )"},
              {"sqlite_autoindex_nesks_1", "<Invalid column type Null at index: 1, name: sql>"},
              {"sqlite_autoindex_notes_1", "<Invalid column type Null at index: 1, name: sql>"}}));
    EXPECT_EQ(query(db.get(), "PRAGMA journal_mode"), (Rows{{"wal"}}));
    EXPECT_TRUE(all_days(db.get()).empty());
    EXPECT_TRUE(all_notes(db.get()).empty());
    EXPECT_TRUE(all_settings(db.get()).empty());
    EXPECT_TRUE(legacy_names(data_dir_).empty());
}

TEST_F(StoreTest, LaterStartKeepsRows) {
    seed([](sqlite3* db) {
        ASSERT_TRUE(save_nesks(db, parsed(R"({"2024-05-01":[]})")));
        ASSERT_TRUE(save_notes(db, parsed(R"([{"id":"n1","name":"a"}])")));
        ASSERT_TRUE(save_settings(db, parsed(R"({"theme":"dark"})")));
    });
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(all_days(db.get()), (Rows{{"2024-05-01", "[]"}}));
    EXPECT_EQ(all_notes(db.get()), (Rows{{"n1", "a", "", ""}}));
    EXPECT_EQ(all_settings(db.get()), (Rows{{R"({"theme":"dark"})"}}));
}

// ---- fatal start-up failures ----

struct StartupFailureCase {
    std::string name;
    std::function<void(const fs::path& data_dir)> arrange;
    std::string message;
    std::string detail;
    friend void PrintTo(const StartupFailureCase& c, std::ostream* out) { *out << c.name; }
};

void make_data_dir_a_file(const fs::path& data_dir) {
    fs::create_directories(data_dir.parent_path());
    write_file(data_dir, "not a folder");
}

void make_app_db_garbage(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    write_file(data_dir / "app.db", std::string(4096, 'x'));
}

std::vector<StartupFailureCase> startup_failures() {
    return {
        {"FileInPlaceOfDataFolder", make_data_dir_a_file, "failed to create app data dir", ""},
        {"NonDatabaseFile", make_app_db_garbage, "failed to configure database",
         "file is not a database"},
        {"IndexHoldsTableName",
         [](const fs::path& data_dir) {
             fs::create_directories(data_dir);
             sqlite3* raw = nullptr;
             sqlite3_open((data_dir / "app.db").c_str(), &raw);
             Database db(raw);
             exec(db.get(), "CREATE TABLE other (x); CREATE INDEX notes ON other (x);");
         },
         "failed to create tables", "there is already an index named notes"},
    };
}

class StoreStartupFailure : public StoreTest,
                            public testing::WithParamInterface<StartupFailureCase> {};

TEST_P(StoreStartupFailure, NamesTheStepAndImportsNothing) {
    GetParam().arrange(data_dir_);
    if (fs::is_directory(data_dir_)) write_legacy("settings.json", R"({"theme":"dark"})");
    auto db = open_store(data_dir_);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, GetParam().message);
    EXPECT_FALSE(db.error().detail.empty());
    if (!GetParam().detail.empty()) {
        EXPECT_EQ(db.error().detail, GetParam().detail);
    }
    if (fs::is_directory(data_dir_)) {
        EXPECT_TRUE(fs::exists(data_dir_ / "settings.json"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreStartupFailure, testing::ValuesIn(startup_failures()),
                         [](const auto& info) { return info.param.name; });

TEST_F(StoreTest, PathThatIsNotUtf8FailsToOpen) {
    data_dir_ = root_ / "bad\xFFname";
    auto db = open_store(data_dir_);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, "failed to open database");
}

// ---- legacy import ----

TEST_F(StoreTest, ImportsValidLegacyFilesAndRenamesThem) {
    write_legacy("nesks.json", R"({"2024-01-02":[{"id":"i1","text":"Buy milk","checked":false,
                                  "children":[]}],"2024-01-01":[]})");
    write_legacy("notes.json", R"([{"id":"n1","name":"Ideas","content":"x",
                                   "updated":"2024-01-01T00:00:00.000Z"}])");
    write_legacy("settings.json", R"({"theme":"dark","hotkeys":{"showMain":"Alt+M"}})");
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(
        all_days(db.get()),
        (Rows{{"2024-01-01", "[]"},
              {"2024-01-02", R"([{"checked":false,"children":[],"id":"i1","text":"Buy milk"}])"}}));
    EXPECT_EQ(all_notes(db.get()), (Rows{{"n1", "Ideas", "x", "2024-01-01T00:00:00.000Z"}}));
    EXPECT_EQ(all_settings(db.get()),
              (Rows{{R"({"hotkeys":{"showMain":"Alt+M"},"theme":"dark"})"}}));
    EXPECT_EQ(legacy_names(data_dir_),
              (std::set<std::string>{"nesks.json.bak", "notes.json.bak", "settings.json.bak"}));
}

struct UnimportedCase {
    std::string name;
    std::string file;
    std::optional<std::string> bytes; // none: a folder of that name
    friend void PrintTo(const UnimportedCase& c, std::ostream* out) { *out << c.name; }
};

class StoreUnimportedLegacyFile : public StoreTest,
                                  public testing::WithParamInterface<UnimportedCase> {};

TEST_P(StoreUnimportedLegacyFile, WritesNothingButTakesBakName) {
    const auto& param = GetParam();
    if (param.bytes) {
        write_legacy(param.file, *param.bytes);
    } else {
        fs::create_directories(data_dir_ / param.file / "inner");
    }
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_TRUE(all_days(db.get()).empty());
    EXPECT_TRUE(all_notes(db.get()).empty());
    EXPECT_TRUE(all_settings(db.get()).empty());
    EXPECT_EQ(legacy_names(data_dir_), (std::set<std::string>{param.file + ".bak"}));
    if (!param.bytes) {
        EXPECT_TRUE(fs::is_directory(data_dir_ / (param.file + ".bak") / "inner"));
    }
}

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreUnimportedLegacyFile,
    testing::Values(UnimportedCase{"InvalidUtf8", "nesks.json", "{\"2024-01-01\":[],\"d\xFF\":[]}"},
                    UnimportedCase{"TruncatedUtf8", "settings.json", "{\"theme\":\"\xE2\x82"},
                    UnimportedCase{"ByteOrderMark", "settings.json",
                                   "\xEF\xBB\xBF{\"theme\":\"dark\"}"},
                    UnimportedCase{"TrailingText", "notes.json", R"([{"id":"n1"}] [])"},
                    UnimportedCase{"Nested128", "nesks.json", "{\"d\":" + nested_arrays(127) + "}"},
                    UnimportedCase{"DayMapIsArray", "nesks.json", R"([{"2024-01-01":[]}])"},
                    UnimportedCase{"NotesIsObject", "notes.json", R"({"id":"n1","name":"a"})"},
                    UnimportedCase{"FolderNamedNesks", "nesks.json", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoreTest, NestingOf127StillImports) {
    write_legacy("nesks.json", "{\"d\":" + nested_arrays(126) + "}");
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(all_days(db.get()), (Rows{{"d", nested_arrays(126)}}));
}

TEST_F(StoreTest, ExistingBakIsReplaced) {
    write_legacy("settings.json.bak", "old backup");
    write_legacy("settings.json", R"({"theme":"dark"})");
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(all_settings(db.get()), (Rows{{R"({"theme":"dark"})"}}));
    EXPECT_EQ(read_file(data_dir_ / "settings.json.bak"), R"({"theme":"dark"})");
    EXPECT_EQ(legacy_names(data_dir_), (std::set<std::string>{"settings.json.bak"}));
}

// A file that cannot take its .bak name would otherwise be imported again at every start,
// over whatever was saved since.
TEST_F(StoreTest, FileThatCannotBeRenamedIsNotImported) {
    seed([](sqlite3* db) { ASSERT_TRUE(save_nesks(db, parsed(R"({"d":["newer"]})"))); });
    const std::string legacy = R"({"d":["older"],"e":[]})";
    write_legacy("nesks.json", legacy);
    fs::create_directories(data_dir_ / "nesks.json.bak" / "inner");
    write_legacy("notes.json", R"([{"id":"n1"}])");
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(all_days(db.get()), (Rows{{"d", R"(["newer"])"}}));
    EXPECT_EQ(read_file(data_dir_ / "nesks.json"), legacy);
    EXPECT_TRUE(fs::is_directory(data_dir_ / "nesks.json.bak" / "inner"));
    EXPECT_EQ(all_notes(db.get()), (Rows{{"n1", "", "", ""}}));
    EXPECT_EQ(legacy_names(data_dir_),
              (std::set<std::string>{"nesks.json", "nesks.json.bak", "notes.json.bak"}));
}

TEST_F(StoreTest, FailedRenameIsReportedOnceWithFileAndError) {
    write_legacy("nesks.json", R"({"d":[]})");
    fs::create_directories(data_dir_ / "nesks.json.bak" / "inner");
    testing::internal::CaptureStderr();
    Database db = open();
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db);
    EXPECT_EQ(output, "legacy file " + (data_dir_ / "nesks.json").string() +
                          " not imported: cannot rename it to nesks.json.bak: Is a directory\n");
}

// ---- savers ----

class StoreSaver : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        db_ = open();
        ASSERT_TRUE(db_);
    }
    sqlite3* db() { return db_.get(); }
    Database db_;
};

TEST_F(StoreSaver, SaveNesksReplacesNamedDaysAndKeepsOthers) {
    ASSERT_TRUE(save_nesks(db(), parsed(R"({"A":["a1"],"C":["c1"]})")));
    ASSERT_TRUE(save_nesks(db(), parsed(R"({"B":["b2"],"A":["a2"]})")));
    EXPECT_EQ(all_days(db()), (Rows{{"A", R"(["a2"])"}, {"B", R"(["b2"])"}, {"C", R"(["c1"])"}}));
}

TEST_F(StoreSaver, ValuesOfOtherKindsWriteNothing) {
    ASSERT_TRUE(save_nesks(db(), parsed(R"({"A":[]})")));
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"n1"}])")));
    for (const char* text : {"{}", "[]", "null", R"("text")"})
        EXPECT_TRUE(save_nesks(db(), parsed(text))) << text;
    for (const char* text : {"{}", R"({"id":"n2"})", "null", "5"})
        EXPECT_TRUE(save_notes(db(), parsed(text))) << text;
    EXPECT_EQ(all_days(db()), (Rows{{"A", "[]"}}));
    EXPECT_EQ(all_notes(db()), (Rows{{"n1", "", "", ""}}));
}

struct StoredTextCase {
    std::string name;
    json::Value day;
    std::string stored;
    friend void PrintTo(const StoredTextCase& c, std::ostream* out) { *out << c.name; }
};

class StoreDayText : public StoreSaver, public testing::WithParamInterface<StoredTextCase> {};

TEST_P(StoreDayText, IsCompactSortedAndMinimallyEscaped) {
    ASSERT_TRUE(save_nesks(db(), json::Value{{"2024-01-01", GetParam().day}}));
    EXPECT_EQ(all_days(db()), (Rows{{"2024-01-01", GetParam().stored}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreDayText,
    testing::Values(
        StoredTextCase{"NullDay", nullptr, "null"},
        StoredTextCase{"ItemKeyOrder", parsed(R"([{"id":"1","text":"t","checked":true,"children":[
                                    {"id":"2","text":"u","checked":false,"children":[]}]}])"),
                       R"([{"checked":true,"children":[{"checked":false,"children":[],"id":"2",)"
                       R"("text":"u"}],"id":"1","text":"t"}])"},
        StoredTextCase{"Escaping", parsed("[{\"text\":\"say \\\"hi\\\"\\nto Ren\xC3\xA9/\\t\"}]"),
                       "[{\"text\":\"say \\\"hi\\\"\\nto Ren\xC3\xA9/\\t\"}]"}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoreSaver, DayNamesAreStoredUnchanged) {
    ASSERT_TRUE(save_nesks(db(), parsed(R"({"":[],"not a date \"x\"":[]})")));
    EXPECT_EQ(all_days(db()), (Rows{{"", "[]"}, {"not a date \"x\"", "[]"}}));
}

TEST_F(StoreSaver, SaveNotesReplacesTheList) {
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"a"},{"id":"b"}])")));
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"c","name":"C","content":"body",
                                            "updated":"2024-01-01T00:00:00.000Z"}])")));
    EXPECT_EQ(all_notes(db()), (Rows{{"c", "C", "body", "2024-01-01T00:00:00.000Z"}}));
    ASSERT_TRUE(save_notes(db(), parsed("[]")));
    EXPECT_TRUE(all_notes(db()).empty());
}

TEST_F(StoreSaver, NonTextNoteMembersBecomeEmpty) {
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"a","content":"c"},{"id":"b","name":5,
                                            "content":null,"updated":["x"]}])")));
    EXPECT_EQ(all_notes(db()), (Rows{{"a", "", "c", ""}, {"b", "", "", ""}}));
}

// The removal and the inserts are one transaction, so a list that cannot be stored whole
// leaves the previous notes in place.
TEST_F(StoreSaver, FailingNoteListKeepsStoredNotes) {
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"old","name":"kept"}])")));
    for (const char* text : {R"([{"id":"x"},{"id":"y"},{"id":"x"}])", "[1, true]"}) {
        auto saved = save_notes(db(), parsed(text));
        ASSERT_FALSE(saved) << text;
        EXPECT_EQ(saved.error(), "UNIQUE constraint failed: notes.id");
        EXPECT_EQ(all_notes(db()), (Rows{{"old", "kept", "", ""}})) << text;
    }
    ASSERT_TRUE(save_notes(db(), parsed(R"([{"id":"new"}])")));
    EXPECT_EQ(all_notes(db()), (Rows{{"new", "", "", ""}}));
}

// A list nested deeper than the reader takes would be stored and then read back as an empty day,
// which the next change would write over: the saver refuses that day and keeps the stored one.
TEST_F(StoreSaver, DayNestedDeeperThanTheReaderIsRefused) {
    auto chain = [](int items) {
        json::Value list = json::Value::array();
        for (int level = 0; level < items; ++level)
            list = json::Value::array({{{"id", std::to_string(level)}, {"children", list}}});
        return list;
    };
    ASSERT_TRUE(save_nesks(db(), json::Value{{"a", "kept"}, {"deep", "stored before"}}));
    // 63 items under one another: the day's list, and two levels for each item.
    ASSERT_EQ(json::nesting_depth(chain(63)), json::max_depth);
    EXPECT_TRUE(save_nesks(db(), json::Value{{"deep", chain(63)}}));
    const std::string readable = all_days(db())[1][1];
    auto saved = save_nesks(db(), json::Value{{"a", "first"}, {"deep", chain(64)}, {"z", "last"}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "the list of deep is nested deeper than the store reads back (127 "
                             "levels), so it is not stored");
    EXPECT_EQ(all_days(db()), (Rows{{"a", R"("first")"}, {"deep", readable}}));
}

// What is written after app.db or its log was moved or deleted goes where no later start looks;
// every saver refuses, with a text that says so, and writes again once the file is back.
struct MovedStoreCase {
    std::string name;
    std::string file;
    bool deleted;
    friend void PrintTo(const MovedStoreCase& c, std::ostream* out) { *out << c.name; }
};

class StoreFileMoved : public StoreSaver, public testing::WithParamInterface<MovedStoreCase> {};

TEST_P(StoreFileMoved, RefusesEveryWrite) {
    ASSERT_TRUE(save_nesks(db(), parsed(R"({"before":[]})")));
    const fs::path file = data_dir_ / GetParam().file;
    const fs::path aside = root_ / "aside";
    ASSERT_TRUE(fs::exists(file));
    fs::rename(file, aside);
    if (GetParam().deleted) fs::remove(aside);
    const std::string moved = "the store file " + (data_dir_ / "app.db").string() +
                              " was moved or deleted while Nesk was running, so nothing more is "
                              "written to it: put it back, or quit Nesk and start it again";
    const std::vector<std::pair<const char*, Status>> writes = {
        {"save_nesks", save_nesks(db(), parsed(R"({"after":[]})"))},
        {"save_notes", save_notes(db(), parsed(R"([{"id":"n"}])"))},
        {"save_notes_changed_from",
         [&]() -> Status {
             auto kept = save_notes_changed_from(db(), parsed(R"([{"id":"n"}])"), parsed("[]"));
             if (!kept) return std::unexpected(kept.error());
             return {};
         }()},
        {"save_settings", save_settings(db(), parsed("{}"))},
        {"in_write_transaction", in_write_transaction(db(), [] { return Status{}; })},
    };
    for (const auto& [what, status] : writes) {
        ASSERT_FALSE(status) << what;
        EXPECT_EQ(status.error(), moved) << what;
    }
    if (GetParam().deleted) return;
    fs::rename(aside, file);
    EXPECT_TRUE(save_nesks(db(), parsed(R"({"after":[]})")));
    EXPECT_EQ(all_days(db()), (Rows{{"after", "[]"}, {"before", "[]"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreFileMoved,
                         testing::Values(MovedStoreCase{"DatabaseMoved", "app.db", false},
                                         MovedStoreCase{"DatabaseDeleted", "app.db", true},
                                         MovedStoreCase{"LogMoved", "app.db-wal", false},
                                         MovedStoreCase{"LogDeleted", "app.db-wal", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StoreSaver, SettingsRoundTripWhateverTheKind) {
    for (const char* text : {"null", R"([1,"a"])", R"({"theme":"dark","basePath":"C:\\x","a":{}})",
                             R"("just text")", "false"}) {
        const json::Value value = parsed(text);
        ASSERT_TRUE(save_settings(db(), value)) << text;
        EXPECT_EQ(all_settings(db()), (Rows{{json::write(value)}})) << text;
        const auto stored = load_settings(db());
        ASSERT_TRUE(stored) << text;
        EXPECT_EQ(*stored, value) << text;
    }
    EXPECT_EQ(all_settings(db()), (Rows{{"false"}}));
}

// The defaults for these are the app's (tests/app/settings_test.cpp).
TEST_F(StoreSaver, LoadSettingsGivesNoneWhenNothingReadableIsStored) {
    for (const char* stored : {"", "'not json'", "'{} {}'", "x'7B7D'", "CAST(x'22FF22' AS TEXT)"}) {
        exec(db(), "DELETE FROM settings");
        if (*stored)
            exec(db(), std::string("INSERT INTO settings (id, data) VALUES (1, ") + stored + ")");
        EXPECT_FALSE(load_settings(db())) << stored;
    }
}

// ---- statement helpers and their error texts ----

struct PrepareCase {
    std::string sql;
    std::string error;
    friend void PrintTo(const PrepareCase& c, std::ostream* out) { *out << c.sql; }
};

class StorePrepareError : public StoreSaver, public testing::WithParamInterface<PrepareCase> {};

TEST_P(StorePrepareError, GivesSqliteMessageWithPlaceWhenKnown) {
    auto statement = prepare(db(), GetParam().sql);
    ASSERT_FALSE(statement);
    EXPECT_EQ(statement.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorePrepareError,
    testing::Values(
        PrepareCase{"SELECT nope FROM settings",
                    "no such column: nope in SELECT nope FROM settings at offset 7"},
        PrepareCase{
            "SELECT data FROM settings WHERE nope = 1",
            "no such column: nope in SELECT data FROM settings WHERE nope = 1 at offset 32"},
        PrepareCase{"SELEC 1", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
        PrepareCase{"SELECT * FROM missing", "no such table: missing"}));

struct ColumnCase {
    std::string name;
    std::string expression;
    std::string error;
    friend void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.name; }
};

class StoreColumnText : public StoreSaver, public testing::WithParamInterface<ColumnCase> {};

// Column 1 is read so that the index in the text is not the trivial 0.
TEST_P(StoreColumnText, NamesTypeOrUtf8Fault) {
    auto statement = prepare(db(), "SELECT 'first', " + GetParam().expression + " AS value");
    ASSERT_TRUE(statement) << statement.error();
    ASSERT_EQ(sqlite3_step(statement->get()), SQLITE_ROW);
    auto text = column_text(statement->get(), 1);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), GetParam().error);
}

std::string invalid(int length, int index) {
    return "Conversion error from type Text at index: 1, invalid utf-8 sequence of " +
           std::to_string(length) + " bytes from index " + std::to_string(index);
}

std::string incomplete(int index) {
    return "Conversion error from type Text at index: 1, incomplete utf-8 byte sequence from "
           "index " +
           std::to_string(index);
}

std::string as_text(std::string_view hex) {
    return "CAST(x'" + std::string(hex) + "' AS TEXT)";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreColumnText,
    testing::Values(
        ColumnCase{"Integer", "5", "Invalid column type Integer at index: 1, name: value"},
        ColumnCase{"Null", "NULL", "Invalid column type Null at index: 1, name: value"},
        ColumnCase{"Real", "1.5", "Invalid column type Real at index: 1, name: value"},
        ColumnCase{"Blob", "x'41'", "Invalid column type Blob at index: 1, name: value"},
        ColumnCase{"StrayContinuation", as_text("4180"), invalid(1, 1)},
        ColumnCase{"BadLead", as_text("41C0AF"), invalid(1, 1)},
        ColumnCase{"LeadAboveF4", as_text("F5808080"), invalid(1, 0)},
        ColumnCase{"BadSecond", as_text("C328"), invalid(1, 0)},
        ColumnCase{"BadThird", as_text("41E28228"), invalid(2, 1)},
        ColumnCase{"BadFourth", as_text("C3A9F09F9828"), invalid(3, 2)},
        ColumnCase{"Overlong", as_text("E08080"), invalid(1, 0)},
        ColumnCase{"Surrogate", as_text("EDA080"), invalid(1, 0)},
        ColumnCase{"OverlongFour", as_text("F08F8080"), invalid(1, 0)},
        ColumnCase{"AboveMax", as_text("F4908080"), invalid(1, 0)},
        ColumnCase{"TruncatedTwo", as_text("41C3"), incomplete(1)},
        ColumnCase{"TruncatedFour", as_text("41F09F98"), incomplete(1)},
        ColumnCase{"TruncatedAfterValid", as_text("E282AC41E282"), incomplete(4)}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoreSaver, ColumnTextReadsValidUtf8) {
    auto statement = prepare(db(), "SELECT " + as_text("41C3A9E282ACF09F9880") + ", ''");
    ASSERT_TRUE(statement);
    ASSERT_EQ(sqlite3_step(statement->get()), SQLITE_ROW);
    EXPECT_EQ(column_text(statement->get(), 0), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(column_text(statement->get(), 1), "");
}

TEST_F(StoreSaver, BindTextBindsEmptyViewAsText) {
    auto statement = prepare(db(), "SELECT typeof(?1)");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(bind_text(db(), statement->get(), 1, std::string_view()));
    ASSERT_EQ(sqlite3_step(statement->get()), SQLITE_ROW);
    EXPECT_EQ(column_text(statement->get(), 0), "text");
    sqlite3_reset(statement->get());
    auto out_of_range = bind_text(db(), statement->get(), 2, "x");
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error(), "column index out of range");
}

// ---- a real process that ends on a start-up failure ----

struct DriverRun {
    int exit_code = -1;
    std::string error_output;
};

// Runs the driver; one that has not ended after `patience` is killed and its code stays -1.
DriverRun run_driver(const fs::path& data_dir, const fs::path& error_file,
                     std::chrono::seconds patience = std::chrono::seconds(60)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = NESK_STORE_DRIVER;
    std::string argument = data_dir.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    DriverRun run;
    if (spawned != 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (ended == pid && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.error_output = read_file(error_file);
    return run;
}

struct DriverCase {
    std::string name;
    std::function<void(const fs::path& data_dir)> arrange;
    int exit_code;
    std::string error_prefix;
    friend void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }
};

class StoreDriver : public StoreTest, public testing::WithParamInterface<DriverCase> {};

TEST_P(StoreDriver, EndsWithMessageAndCode) {
    GetParam().arrange(data_dir_);
    DriverRun run = run_driver(data_dir_, root_ / "stderr.txt");
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.error_output;
    EXPECT_TRUE(run.error_output.starts_with(GetParam().error_prefix)) << run.error_output;
    if (GetParam().error_prefix.empty()) {
        EXPECT_EQ(run.error_output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreDriver,
    testing::Values(DriverCase{"NonDatabaseFile", make_app_db_garbage, 101,
                               "failed to configure database: file is not a database\n"},
                    DriverCase{"FileInPlaceOfDataFolder", make_data_dir_a_file, 101,
                               "failed to create app data dir: "},
                    DriverCase{"FreshFolder", [](const fs::path&) {}, 0, ""}),
    [](const auto& info) { return info.param.name; });

// A legacy name that is no regular file would hang the start (a FIFO waits for a writer) or
// read without end (a device): it takes its .bak name as a folder does, unread.
struct SpecialFileCase {
    std::string name;
    std::function<void(const fs::path& legacy)> make;
    friend void PrintTo(const SpecialFileCase& c, std::ostream* out) { *out << c.name; }
};

class StoreSpecialLegacyFile : public StoreTest,
                               public testing::WithParamInterface<SpecialFileCase> {};

TEST_P(StoreSpecialLegacyFile, IsNotReadAndTakesBakName) {
    fs::create_directories(data_dir_);
    GetParam().make(data_dir_ / "nesks.json");
    DriverRun run = run_driver(data_dir_, root_ / "stderr.txt", std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(run.error_output, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_dir_ / "nesks.json")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(data_dir_ / "nesks.json.bak")));
    Database db = open();
    ASSERT_TRUE(db);
    EXPECT_TRUE(all_days(db.get()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSpecialLegacyFile,
    testing::Values(
        SpecialFileCase{"Fifo",
                        [](const fs::path& legacy) { ASSERT_EQ(mkfifo(legacy.c_str(), 0600), 0); }},
        SpecialFileCase{"LinkToEndlessDevice",
                        [](const fs::path& legacy) { fs::create_symlink("/dev/zero", legacy); }}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace nesk::store
