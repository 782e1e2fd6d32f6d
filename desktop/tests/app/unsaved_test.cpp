#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/unsaved.h"
#include "fixture.h"

namespace nesk::testing {
namespace {

namespace fs = std::filesystem;

class Unsaved : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A store locked by another connection is known after this wait, not after 5 s.
        sqlite3_busy_timeout(db(), 100);
    }

    app::AppState& state() { return *app->states().get<app::AppState>(); }

    void take(const std::string& report) { ASSERT_TRUE(edits.take(report)) << report; }

    std::string stored(const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db(), sql.c_str(), -1, &raw, nullptr);
        store::Statement statement(raw);
        std::string rows;
        while (sqlite3_step(raw) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(raw); ++column) {
                const auto* text = sqlite3_column_text(raw, column);
                rows += text ? reinterpret_cast<const char*>(text) : "<null>";
                rows += column + 1 < sqlite3_column_count(raw) ? "|" : "\n";
            }
        }
        return rows;
    }

    fs::path data() { return dir / "data"; }

    app::UnsavedEdits edits;
};

constexpr const char* buy_milk = R"([{"checked":false,"children":[],"id":"m","text":"Buy milk"}])";
constexpr const char* add_milk =
    R"([{"kind":"add","parent":null,"item":{"checked":false,"children":[],"id":"m","text":"Buy milk"}}])";

std::string day_report(const std::string& day, const std::string& base, const std::string& value) {
    std::string report =
        R"({"day":")" + day + R"(","value":)" + value + R"(,"changes":)" + add_milk;
    if (!base.empty()) report += R"(,"base":)" + base;
    return report + "}";
}

// A day is stored only on what it was made on: a day another writer stored anew since, or one
// made before the page had read the store, is left for the page to make again at the next start.
// A day the store already holds as it is held (the page's own retry stored it meanwhile) has
// nothing left to keep.
TEST_F(Unsaved, DaysAreStoredOnlyOnTheirBase) {
    exec(R"(INSERT INTO nesks VALUES ('elsewhere', '[{"id":"x"}]'))");
    exec(std::string("INSERT INTO nesks VALUES ('already', '") + buy_milk + "')");
    take(day_report("already", "[]", buy_milk));
    take(day_report("fresh", "null", buy_milk));
    take(day_report("elsewhere", "[]", buy_milk));
    take(day_report("unread", "", buy_milk));
    take(day_report("forgotten", "null", buy_milk));
    take(R"({"day":"forgotten"})");
    edits.store(state());
    EXPECT_EQ(stored("SELECT date, items FROM nesks ORDER BY date"),
              std::string("already|") + buy_milk + "\nelsewhere|[{\"id\":\"x\"}]\nfresh|" +
                  buy_milk + "\n");
    auto entry = edits.recovery_entry("then");
    EXPECT_EQ(entry["ended"], "then");
    EXPECT_EQ(entry["days"].size(), 2u);
    EXPECT_EQ(entry["days"]["elsewhere"]["refused"], "changed in the store meanwhile: elsewhere");
    EXPECT_EQ(entry["days"]["unread"]["refused"], "the page had not read the store");
    EXPECT_FALSE(entry["days"]["unread"].contains("base"));
    EXPECT_EQ(entry["days"]["elsewhere"]["changes"], *json::parse(add_milk));
}

// A note is reported whole and then, while typed, by the span that changed, counted in UTF-16
// units as the page counts; a span that does not fit is never guessed at.
TEST_F(Unsaved, NotesTakeTheirSpansInUtf16Units) {
    take(R"({"note":"n","name":"N","updated":"1","base":null})"
         "\nab\xF0\x9F\x98\x80"
         "cd");
    // "ab😀cd" is 6 units: the emoji's two go, "x" comes; then "é" at the end.
    take(R"({"note":"n","name":"N","updated":"2","from":2,"to":4,"length":5})"
         "\nx");
    take(R"({"note":"n","name":"Named","updated":"3","from":5,"to":5,"length":6})"
         "\n\xC3\xA9");
    edits.store(state());
    EXPECT_EQ(stored("SELECT id, name, content, updated FROM notes"), "n|Named|abxcd\xC3\xA9|3\n");
    EXPECT_TRUE(edits.empty());

    take(R"({"note":"d","name":"D","updated":"1","base":null})"
         "\nwhole");
    take(R"({"note":"d","name":"D","updated":"2","from":9,"to":9,"length":10})"
         "\n!");
    take(R"({"note":"d","name":"D","updated":"3","from":5,"to":5,"length":6})"
         "\n?");
    edits.store(state());
    EXPECT_EQ(stored("SELECT content FROM notes WHERE id = 'd'"), "whole\n");
}

// A note another writer changed since the page's copy was made stays, with the page's text
// beside it as a note of its own; a deletion of it is not made.
TEST_F(Unsaved, NotesChangedElsewhereAreKeptBoth) {
    exec("INSERT INTO notes VALUES ('a', 'A', 'theirs', '2')");
    exec("INSERT INTO notes VALUES ('b', 'B', 'theirs', '2')");
    exec("INSERT INTO notes VALUES ('c', 'C', 'old', '1')");
    const std::string old_a = R"({"id":"a","name":"A","content":"old","updated":"1"})";
    take(R"({"note":"a","name":"A","updated":"3","base":)" + old_a + "}\nmine");
    take(
        R"({"note":"b","deleted":true,"base":{"id":"b","name":"B","content":"old","updated":"1"}})");
    take(
        R"({"note":"c","deleted":true,"base":{"id":"c","name":"C","content":"old","updated":"1"}})");
    edits.store(state());
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(stored("SELECT name, content FROM notes ORDER BY content, name"),
              "A|mine\nA|theirs\nB|theirs\n");
}

// A locked store refuses everything after one wait; the recovery file then keeps it, and an end
// that cannot write that either says what is lost.
TEST_F(Unsaved, WhatTheStoreRefusesGoesToTheRecoveryFile) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((data() / "app.db").c_str(), &other), SQLITE_OK);
    store::Database holder(other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto held = std::make_shared<app::UnsavedEdits>();
    app->states().manage(held);
    ASSERT_TRUE(held->take(day_report("d", "null", buy_milk)));
    ASSERT_TRUE(held->take(R"({"note":"n","name":"N","updated":"1","base":null})"
                           "\ntyped"));
    EXPECT_EQ(app::store_unsaved_at_end(*app), std::nullopt);
    EXPECT_TRUE(held->empty());
    auto entries = app::read_recovery(data());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["days"]["d"]["refused"], "database is locked");
    EXPECT_EQ(entries[0]["notes"][0]["note"]["content"], "typed");
    EXPECT_EQ(entries[0]["notes"][0]["refused"], "database is locked");

    // The file cannot be written: what is lost is said.
    ASSERT_TRUE(held->take(day_report("d", "null", buy_milk)));
    fs::remove(app::recovery_file(data()));
    fs::create_directory(app::recovery_file(data()));
    auto lost = app::store_unsaved_at_end(*app);
    ASSERT_TRUE(lost);
    EXPECT_NE(lost->find("not stored: the changes of d (database is locked); and it could not be "
                         "kept in " +
                         app::recovery_file(data()).string()),
              std::string::npos)
        << *lost;
    EXPECT_FALSE(held->empty());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Each end adds its entry; a file that does not read is kept under a name of its own.
TEST_F(Unsaved, RecoveryFileKeepsEveryEnd) {
    fs::create_directories(data());
    std::ofstream(app::recovery_file(data())) << "not json";
    ASSERT_TRUE(app::append_recovery(data(), json::Value{{"ended", "1"}}));
    ASSERT_TRUE(app::append_recovery(data(), json::Value{{"ended", "2"}}));
    EXPECT_EQ(json::write(app::read_recovery(data())), R"([{"ended":"1"},{"ended":"2"}])");
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(data()))
        if (entry.path().filename().string().starts_with("unsaved.json.unreadable-")) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), "not json");
            ++aside;
        }
    EXPECT_EQ(aside, 1);
    ASSERT_TRUE(app::drop_recovery(data()));
    EXPECT_TRUE(app::read_recovery(data()).is_null());
}

TEST_F(Unsaved, ReportsThatDoNotReadChangeNothing) {
    for (const char* report : {"", "not json", "[1]", R"({"other":1})", R"({"note":5})"})
        EXPECT_FALSE(edits.take(report)) << report;
    EXPECT_TRUE(edits.empty());
}

} // namespace
} // namespace nesk::testing
