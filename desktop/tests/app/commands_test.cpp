#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "../platform/support.h"
#include "app/unsaved.h"
#include "fixture.h"

namespace nesk::testing {
namespace {

using Commands = AppFixture;

std::string stored_day(sqlite3* db, const std::string& date) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "SELECT items FROM nesks WHERE date = ?1", -1, &raw, nullptr);
    store::Statement statement(raw);
    sqlite3_bind_text(raw, 1, date.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(raw) != SQLITE_ROW) return "<no row>";
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) return "<not text>";
    return reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
}

constexpr const char* nested_day = R"([
  {"id":"a","text":"A","checked":false,"children":[
     {"id":"dup","text":"nested","checked":false,"children":[]}]},
  {"id":"dup","text":"later","checked":false},
  {"id":"c","text":"C","checked":true,"children":[{"id":"c1","text":"hidden","checked":false}]},
  {"id":7,"checked":"true","children":[{"text":"grandchild","children":[{"id":"g"}]}]},
  "not an item"
])";

TEST_F(Commands, PickerListsOpenItemsInPreOrderWithDepth) {
    ASSERT_EQ(call("write_nesks", std::string(R"({"data":{"d":)") + nested_day + "}}"), "null");
    EXPECT_EQ(call("get_nesks_for_picker", R"({"dateStr":"d"})"),
              R"([{"depth":0,"id":"a","text":"A"},{"depth":1,"id":"dup","text":"nested"},)"
              R"({"depth":0,"id":"dup","text":"later"},{"depth":0,"id":7,"text":null},)"
              R"({"depth":1,"id":null,"text":"grandchild"},{"depth":2,"id":"g","text":null},)"
              R"({"depth":0,"id":null,"text":null}])");
    EXPECT_EQ(call("get_nesks_for_picker", R"({"dateStr":"missing"})"), "[]");
}

TEST_F(Commands, CheckItemMarksTheFirstInPreOrderAndSendsRefresh) {
    ASSERT_EQ(call("write_nesks", std::string(R"({"data":{"d":)") + nested_day + "}}"), "null");
    EXPECT_EQ(call("check_item", R"({"dateStr":"d","itemId":"dup"})"), "null");
    EXPECT_EQ(effects, std::vector<std::string>{"event refresh"});
    auto day = json::parse(stored_day(db(), "d"));
    ASSERT_TRUE(day);
    EXPECT_EQ((*day)[0]["children"][0]["checked"], true);
    EXPECT_EQ((*day)[1]["checked"], false);
    // A matched item without `checked` gets it, in key order.
    exec(R"(INSERT INTO nesks VALUES ('e', '[{"text":"t","id":"x"}]'))");
    EXPECT_EQ(call("check_item", R"({"dateStr":"e","itemId":"x"})"), "null");
    EXPECT_EQ(stored_day(db(), "e"), R"([{"checked":true,"id":"x","text":"t"}])");
}

TEST_F(Commands, CheckItemWritesMissingDaysAsEmpty) {
    EXPECT_EQ(call("check_item", R"({"dateStr":"new","itemId":"x"})"), "null");
    EXPECT_EQ(stored_day(db(), "new"), "[]");
    EXPECT_EQ(effects, (std::vector<std::string>{"event refresh"}));

    make_app({"picker", "adder"});
    EXPECT_EQ(call("check_item", R"({"dateStr":"other","itemId":"x"})"), "null");
    EXPECT_EQ(stored_day(db(), "other"), "[]");
    EXPECT_TRUE(effects.empty());
}

// A chain of `items` items, each the only child of the one before, as the day's list.
std::string chain_day(int items) {
    std::string day = "[]";
    for (int level = items; level > 0; --level)
        day = R"([{"checked":false,"children":)" + day + R"(,"id":"l)" + std::to_string(level) +
              R"(","text":"level"}])";
    return day;
}

// read_nesks answers a day it cannot read as an empty list (or leaves it out); a change made on
// what a page shows of it would replace every item it holds, so a write based on it and a
// check_item refuse that day, keep its stored text as it is, and hold up no other day.
TEST_F(Commands, DaysThatCannotBeReadAreNeverWrittenOver) {
    const std::string deep = chain_day(80);
    exec("INSERT INTO nesks VALUES ('deep', '" + deep + "')");
    exec("INSERT INTO nesks VALUES ('garbage', 'not json')");
    exec("INSERT INTO nesks VALUES ('blob', X'5B5D')");
    const std::string added = R"([{"checked":false,"children":[],"id":"n","text":"Buy milk"}])";
    struct Case {
        const char* day;
        const char* shown;
        const char* reason;
    } cases[] = {
        {"deep", "[]", "it is nested deeper than 127 levels"},
        {"garbage", "[]", "it is not JSON"},
        {"blob", nullptr, "Invalid column type Blob at index: 0, name: items"},
    };
    const std::string before_deep = stored_day(db(), "deep");
    for (const auto& c : cases) {
        const std::string day = c.day;
        auto read = json::parse(call("read_nesks"));
        if (c.shown)
            EXPECT_EQ(json::write((*read)[day]), c.shown) << day;
        else
            EXPECT_FALSE(read->contains(day)) << day;
        const std::string refused = "!the stored list of " + day + " cannot be read (" + c.reason +
                                    "), so it is kept as it is and this change is not stored";
        const std::string base = c.shown ? c.shown : "null";
        EXPECT_EQ(call("write_nesks", R"({"data":{")" + day + R"(":)" + added + R"(},"base":{")" +
                                          day + R"(":)" + base + "}}"),
                  refused);
        // Through check_item a storage error keeps its own text, as it always had.
        EXPECT_EQ(call("check_item", R"({"dateStr":")" + day + R"(","itemId":"l1"})"),
                  c.shown ? refused : "!" + std::string(c.reason));
    }
    EXPECT_EQ(stored_day(db(), "deep"), before_deep);
    EXPECT_EQ(stored_day(db(), "garbage"), "not json");
    EXPECT_EQ(stored_day(db(), "blob"), "<not text>");
    EXPECT_TRUE(effects.empty());
    // Another day is written all the same.
    EXPECT_EQ(call("write_nesks", R"({"data":{"today":)" + added + R"(},"base":{"today":null}})"),
              "null");
    EXPECT_EQ(stored_day(db(), "today"), added);
}

// A day of 63 nested items is the deepest the store reads back: it is written and read as any
// other, and one item more is refused before anything of that day is written.
TEST_F(Commands, DeepestReadableDayIsWrittenAndOneLevelMoreIsRefused) {
    const std::string deepest = chain_day(63);
    EXPECT_EQ(call("write_nesks", R"({"data":{"d":)" + deepest + R"(},"base":{"d":null}})"),
              "null");
    EXPECT_EQ(call("read_nesks"), R"({"d":)" + deepest + "}");
    EXPECT_EQ(call("check_item", R"({"dateStr":"d","itemId":"l63"})"), "null");
    const std::string checked = stored_day(db(), "d");
    EXPECT_NE(checked.find(R"("checked":true,"children":[],"id":"l63")"), std::string::npos);
    EXPECT_EQ(call("write_nesks",
                   R"({"data":{"d":)" + chain_day(64) + R"(},"base":{"d":)" + checked + "}}"),
              "!the list of d is nested deeper than the store reads back (127 levels), so it is "
              "not stored");
    EXPECT_EQ(stored_day(db(), "d"), checked);
}

TEST_F(Commands, UnreadableRowsAreLeftOutOrRejectedWithTheStorageText) {
    exec(R"(INSERT INTO nesks VALUES ('good', '[{"id":"1"}]'))");
    // TEXT affinity turns numbers into text, so a blob is what a text column can hold otherwise.
    exec("INSERT INTO nesks VALUES ('blob', X'5B5D')");
    exec("INSERT INTO nesks VALUES ('bad', CAST(X'C328' AS TEXT))");
    exec("INSERT INTO nesks VALUES ('cut', CAST(X'5BE282' AS TEXT))");
    exec("INSERT INTO nesks VALUES (X'00', '[]')");
    EXPECT_EQ(call("read_nesks"), R"({"good":[{"id":"1"}]})");

    EXPECT_EQ(call("check_item", R"({"dateStr":"blob","itemId":"1"})"),
              "!Invalid column type Blob at index: 0, name: items");
    EXPECT_EQ(call("check_item", R"({"dateStr":"bad","itemId":"1"})"),
              "!Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes "
              "from index 0");
    EXPECT_EQ(call("check_item", R"({"dateStr":"cut","itemId":"1"})"),
              "!Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from "
              "index 1");
    EXPECT_EQ(call("get_nesks_for_picker", R"({"dateStr":"blob"})"), "[]");
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(stored_day(db(), "blob"), "<not text>");
}

TEST_F(Commands, ReadNesksAnswersDaysInKeyOrderAndBrokenTextAsEmpty) {
    exec("INSERT INTO nesks VALUES ('2026-02-01', '[1]')");
    exec("INSERT INTO nesks VALUES ('2026-01-31', 'oops')");
    exec("INSERT INTO nesks VALUES ('', 'null')");
    EXPECT_EQ(call("read_nesks"), R"({"":null,"2026-01-31":[],"2026-02-01":[1]})");
}

// Quick-add reads only its day: the named days that are stored, in key order, each as the whole
// read answers it.
TEST_F(Commands, ReadNesksOfNamedDaysAnswersOnlyThose) {
    ASSERT_EQ(call("write_nesks", R"({"data":{"a":[{"id":"1"}],"b":[],"c":[2]}})"), "null");
    exec("INSERT INTO nesks VALUES ('odd', 'oops')");
    struct Case {
        const char* payload;
        const char* answer;
    } cases[] = {
        {R"({"days":["c","missing","a"]})", R"({"a":[{"id":"1"}],"c":[2]})"},
        {R"({"days":["odd"]})", R"({"odd":[]})"},
        {R"({"days":[]})", "{}"},
        {R"({"days":null})", R"({"a":[{"id":"1"}],"b":[],"c":[2],"odd":[]})"},
        {R"({"days":"a"})", "!invalid args `days` for command `read_nesks`: invalid type: "
                            "string \"a\", expected a sequence of strings"},
        {R"({"days":["a",1]})", "!invalid args `days` for command `read_nesks`: invalid type: "
                                "sequence, expected a sequence of strings"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("read_nesks", c.payload), c.answer) << c.payload;
}

// The main page's refresh reads the days written since its last read: every day the first time,
// then what write_nesks and check_item wrote, and every day again once another connection (another
// program on the folder) has written.
TEST_F(Commands, ReadNesksSinceAnswersTheDaysWrittenSince) {
    ASSERT_EQ(call("write_nesks", R"({"data":{"a":[{"id":"1"}],"b":[],"c":[]}})"), "null");
    auto read_since = [&](std::uint64_t since) {
        auto answer = json::parse(call("read_nesks", R"({"since":)" + std::to_string(since) + "}"));
        EXPECT_TRUE(answer && answer->is_object());
        return std::pair{json::write((*answer)["days"]), (*answer)["version"].get<std::uint64_t>()};
    };
    auto [all, first] = read_since(0);
    EXPECT_EQ(all, R"({"a":[{"id":"1"}],"b":[],"c":[]})");
    auto [none, second] = read_since(first);
    EXPECT_EQ(none, "{}");
    EXPECT_GT(second, first);

    ASSERT_EQ(call("write_nesks", R"({"data":{"b":[{"id":"b"}]}})"), "null");
    // A refused write may have stored nothing; its day is answered all the same.
    ASSERT_EQ(call("write_nesks", R"({"data":{"c":[9]},"base":{"c":[1]}})"),
              "!changed in the store meanwhile: c");
    auto [written, third] = read_since(second);
    EXPECT_EQ(written, R"({"b":[{"id":"b"}],"c":[]})");
    ASSERT_EQ(call("check_item", R"({"dateStr":"a","itemId":"1"})"), "null");
    auto [checked, fourth] = read_since(third);
    EXPECT_EQ(checked, R"({"a":[{"checked":true,"id":"1"}]})");

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "data" / "app.db").c_str(), &raw), SQLITE_OK);
    store::Database other(raw);
    ASSERT_EQ(sqlite3_exec(raw, R"(INSERT OR REPLACE INTO nesks VALUES ('d', '[4]'))", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    auto [after_outside, fifth] = read_since(fourth);
    EXPECT_EQ(after_outside,
              R"({"a":[{"checked":true,"id":"1"}],"b":[{"id":"b"}],"c":[],"d":[4]})");
    EXPECT_EQ(read_since(fifth).first, "{}");

    EXPECT_EQ(call("read_nesks", R"({"since":-1})"),
              "!invalid args `since` for command `read_nesks`: invalid type: integer `-1`, "
              "expected a whole number from 0 up");
    EXPECT_EQ(call("read_nesks", R"({"since":"1"})"),
              "!invalid args `since` for command `read_nesks`: invalid type: string \"1\", "
              "expected a whole number from 0 up");
}

// The event loop answers the short calls itself only while no other thread holds the store, and
// then as the dispatcher would; long ones, and any call while the store is taken, go their way.
TEST_F(Commands, ShortCallsAreAnsweredAtOnceOnlyWhileTheStoreIsFree) {
    ASSERT_EQ(call("write_nesks", R"({"data":{"d":[{"id":"x","text":"t"}]}})"), "null");
    auto at_once = [&](std::string_view name, std::string_view payload) {
        return answer_text(app::invoke_if_store_free(name, *json::parse(payload), *app));
    };
    const std::pair<const char*, const char*> quick[] = {
        {"get_nesks_for_picker", R"({"dateStr":"d"})"},
        {"read_settings", "{}"},
        {"read_nesks", R"({"days":["d"]})"},
        {"get_nesks_for_picker", R"({"dateStr":5})"},
    };
    for (const auto& [name, payload] : quick)
        EXPECT_EQ(at_once(name, payload), call(name, payload)) << name << payload;
    for (const auto& [name, payload] : {std::pair{"read_nesks", "{}"},
                                        {"read_nesks", R"({"since":0})"},
                                        {"read_notes", "{}"},
                                        {"write_nesks", R"({"data":{}})"},
                                        {"hide_picker", "{}"},
                                        {"no_such", "{}"}})
        EXPECT_EQ(at_once(name, payload), "<not handled>") << name;

    auto state = app->states().get<app::AppState>();
    std::promise<void> taken;
    std::promise<void> done;
    std::thread holder([&] {
        std::lock_guard held(state->mutex);
        taken.set_value();
        done.get_future().wait();
    });
    taken.get_future().wait();
    for (const auto& [name, payload] : quick)
        EXPECT_EQ(at_once(name, payload), "<not handled>") << name;
    done.set_value();
    holder.join();
}

TEST_F(Commands, NotesComeNewestFirstAndUnreadableOnesAreLeftOut) {
    ASSERT_EQ(call("write_notes", R"({"data":[
        {"id":"jan2","name":"a","content":"x","updated":"2026-01-02T00:00:00.000Z"},
        {"id":"none","name":"b","content":"y","updated":""},
        {"id":"jan10","name":"c","content":"z","updated":"2026-01-10T00:00:00.000Z"}]})"),
              "null");
    EXPECT_EQ(call("read_notes"),
              R"([{"content":"z","id":"jan10","name":"c","updated":"2026-01-10T00:00:00.000Z"},)"
              R"({"content":"x","id":"jan2","name":"a","updated":"2026-01-02T00:00:00.000Z"},)"
              R"({"content":"y","id":"none","name":"b","updated":""}])");
    exec("UPDATE notes SET content = X'35' WHERE id = 'jan2'");
    EXPECT_EQ(json::parse(call("read_notes"))->size(), 2u);
    EXPECT_EQ(call("write_notes", R"({"data":[]})"), "null");
    EXPECT_EQ(call("read_notes"), "[]");
}

// A write based on a stored day goes only while that day is still stored so; the conflict
// names the days and leaves every day of the call as it was.
TEST_F(Commands, WriteBasedOnAStaleDayIsRefusedWhole) {
    ASSERT_EQ(call("write_nesks", R"({"data":{"a":[{"id":"1"}],"b":[]}})"), "null");
    exec(R"(INSERT INTO nesks VALUES ('odd', '{ "x" : 1 }'))");
    struct Case {
        const char* payload;
        const char* answer;
    } cases[] = {
        {R"({"data":{"a":[{"id":"2"}]},"base":{"a":[{"id":"1"}]}})", "null"},
        {R"({"data":{"a":[{"id":"3"}],"c":[{"id":"c"}]},"base":{"a":[{"id":"1"}],"c":null}})",
         "!changed in the store meanwhile: a"},
        {R"({"data":{"b":[{"id":"b"}],"new":[1]},"base":{"b":null,"new":null}})", "null"},
        {R"({"data":{"odd":[],"new":[2]},"base":{"odd":{"x":1},"new":[]}})",
         "!changed in the store meanwhile: new"},
        {R"({"data":{"odd":[],"gone":[3]},"base":{"odd":{"x":1},"gone":[]}})", "null"},
        // Without a base, and for a day the base does not name, the last writer wins.
        {R"({"data":{"a":[{"id":"4"}]}})", "null"},
        {R"({"data":{"a":[{"id":"5"}]},"base":{"other":[]}})", "null"},
        {R"({"data":{"a":[]},"base":null})", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("write_nesks", c.payload), c.answer) << c.payload;
    EXPECT_EQ(call("read_nesks"), R"({"a":[],"b":[{"id":"b"}],"gone":[3],"new":[1],"odd":[]})");
}

std::string sql_text(std::string_view text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The table of cases that the page tests' fake native side runs too: a drift between the two
// fails one of them.
TEST_F(Commands, StaleDaysAsTheSharedTableHasThem) {
    std::ifstream in(std::filesystem::path(NESK_APP_TESTS_DIR) / "stale_days.json");
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::parse(text.str());
    ASSERT_TRUE(table && table->contains("cases")) << text.str();
    ASSERT_FALSE((*table)["cases"].empty());
    for (const auto& c : (*table)["cases"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        exec("DELETE FROM nesks");
        for (const auto& [day, items] : c["stored"].items())
            exec("INSERT INTO nesks VALUES (" + sql_text(day) + ", " +
                 sql_text(json::write(items)) + ")");
        json::Value payload{{"data", c["data"]}, {"base", c["base"]}};
        const auto& answer = c["answer"];
        EXPECT_EQ(call("write_nesks", json::write(payload)),
                  answer.is_null() ? "null" : "!" + answer.get<std::string>());
        // Refused, the days of the call are as they were stored; answered, as written.
        json::Value days = json::Value::array();
        json::Value expected = json::Value::object();
        for (const auto& [day, items] : c["data"].items()) {
            days.push_back(day);
            if (answer.is_null())
                expected[day] = items;
            else if (c["stored"].contains(day))
                expected[day] = c["stored"][day];
        }
        auto read = json::parse(call("read_nesks", json::write(json::Value{{"days", days}})));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, expected);
    }
}

// A page stores only its own changes: a note another program made meanwhile stays, and so does
// another program's deletion of a note this page did not change.
TEST_F(Commands, NotesWriteBasedOnAnEarlierListKeepsOtherWritersNotes) {
    ASSERT_EQ(call("write_notes", R"({"data":[
        {"id":"kept","name":"k","content":"","updated":"1"},
        {"id":"edited","name":"e","content":"old","updated":"1"},
        {"id":"dropped","name":"d","content":"","updated":"1"},
        {"id":"theirs-gone","name":"t","content":"","updated":"1"}]})"),
              "null");
    exec("INSERT INTO notes VALUES ('theirs', 'new elsewhere', '', '2')");
    exec("DELETE FROM notes WHERE id = 'theirs-gone'");
    const std::string base = R"([{"id":"kept","name":"k","content":"","updated":"1"},
        {"id":"edited","name":"e","content":"old","updated":"1"},
        {"id":"dropped","name":"d","content":"","updated":"1"},
        {"id":"theirs-gone","name":"t","content":"","updated":"1"}])";
    EXPECT_EQ(call("write_notes", R"({"data":[
        {"id":"mine","name":"m","content":"","updated":"3"},
        {"id":"kept","name":"k","content":"","updated":"1"},
        {"id":"edited","name":"e","content":"new","updated":"4"},
        {"id":"theirs-gone","name":"t","content":"","updated":"1"}],"base":)" +
                                      base + "}"),
              "null");
    auto notes = json::parse(call("read_notes"));
    ASSERT_TRUE(notes);
    std::vector<std::string> seen;
    for (const auto& note : *notes)
        seen.push_back(note["id"].get<std::string>() + "=" + note["content"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"edited=new", "mine=", "theirs=", "kept="}));
    // Two notes of one id still fail on the key, and nothing of that save stays.
    EXPECT_EQ(call("write_notes", R"({"data":[{"id":"x"},{"id":"x"}],"base":[]})"),
              "!UNIQUE constraint failed: notes.id");
    EXPECT_EQ(json::parse(call("read_notes"))->size(), 4u);
}

// A note that another writer stored anew since the page's copy was made is never written over:
// the page's edit goes in as a new note beside it, named in the answer, and the page's deletion
// of it is not made. A note the other writer deleted while the page edited it comes back.
TEST_F(Commands, NotesChangedElsewhereAreKeptBesideThePagesCopy) {
    const std::string base = R"([{"id":"both","name":"B","content":"old","updated":"1"},
        {"id":"gone-there","name":"G","content":"old","updated":"1"},
        {"id":"deleted-here","name":"D","content":"old","updated":"1"},
        {"id":"same","name":"S","content":"old","updated":"1"}])";
    ASSERT_EQ(call("write_notes", R"({"data":)" + base + "}"), "null");
    exec("UPDATE notes SET content = 'theirs', updated = '2' WHERE id IN ('both', 'deleted-here')");
    exec("UPDATE notes SET content = 'mine', updated = '3' WHERE id = 'same'");
    exec("DELETE FROM notes WHERE id = 'gone-there'");
    auto answer = json::parse(call("write_notes", R"({"data":[
        {"id":"both","name":"B","content":"mine","updated":"3"},
        {"id":"gone-there","name":"G","content":"mine","updated":"3"},
        {"id":"same","name":"S","content":"mine","updated":"3"}],"base":)" +
                                                      base + "}"));
    ASSERT_TRUE(answer && answer->is_object()) << answer.value_or(json::Value());
    ASSERT_EQ((*answer)["copies"].size(), 1u);
    EXPECT_EQ((*answer)["copies"][0]["id"], "both");
    const std::string copy = (*answer)["copies"][0]["copy"].get<std::string>();
    EXPECT_EQ(copy.size(), 36u);
    EXPECT_EQ((*answer)["kept"], json::Value::array({"deleted-here"}));
    std::map<std::string, std::string> stored;
    const auto notes = json::parse(call("read_notes"));
    for (const auto& note : *notes)
        stored[note["id"].get<std::string>()] = note["content"].get<std::string>();
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{"both", "theirs"},
                                                          {copy, "mine"},
                                                          {"deleted-here", "theirs"},
                                                          {"gone-there", "mine"},
                                                          {"same", "mine"}}));
    // Based on what is stored now, an edit goes in place and the answer is null again.
    EXPECT_EQ(call("write_notes", R"({"data":[{"id":"both","name":"B","content":"new",
        "updated":"4"}],"base":[{"id":"both","name":"B","content":"theirs","updated":"2"}]})"),
              "null");
}

// The recovery file's entries reach the page through read_unsaved until drop_unsaved removes it.
TEST_F(Commands, UnsavedEntriesAreReadUntilDropped) {
    EXPECT_EQ(call("read_unsaved"), "null");
    ASSERT_TRUE(app::append_recovery(dir / "data", json::Value{{"ended", "a"}}));
    ASSERT_TRUE(app::append_recovery(dir / "data", json::Value{{"ended", "b"}}));
    EXPECT_EQ(call("read_unsaved"), R"([{"ended":"a"},{"ended":"b"}])");
    EXPECT_EQ(call("drop_unsaved"), "null");
    EXPECT_EQ(call("read_unsaved"), "null");
    EXPECT_EQ(call("drop_unsaved"), "null");
}

TEST_F(Commands, SettingsRoundTrip) {
    EXPECT_EQ(call("read_settings"),
              R"({"highlightColor":"#6366f1","hotkeys":{"showAdder":"CommandOrControl+Shift+A",)"
              R"("showMain":"CommandOrControl+Shift+N","showNotes":"CommandOrControl+Shift+M",)"
              R"("showPicker":"CommandOrControl+Shift+Space"},"theme":"light"})");
    EXPECT_EQ(call("write_settings", R"({"data":{"theme":"dark","basePath":"/x"}})"), "null");
    EXPECT_EQ(call("read_settings"), R"({"basePath":"/x","theme":"dark"})");
    EXPECT_EQ(call("write_settings", R"({"data":null})"), "null");
    EXPECT_EQ(call("read_settings"), "null");
}

TEST_F(Commands, WindowCommandsStepTheirWindowOnly) {
    EXPECT_EQ(call("hide_picker"), "null");
    EXPECT_EQ(call("hide_adder"), "null");
    EXPECT_EQ(call("refresh_main"), "null");
    EXPECT_EQ(effects, (std::vector<std::string>{"window picker hide", "window adder hide",
                                                 "event refresh"}));
    make_app({});
    EXPECT_EQ(call("hide_picker"), "null");
    EXPECT_EQ(call("refresh_main"), "null");
    EXPECT_TRUE(effects.empty());
}

TEST_F(Commands, ListDirPutsFoldersFirstAndLinksAmongFiles) {
    auto root = dir / "list";
    std::filesystem::create_directories(root / "src");
    std::filesystem::create_directories(root / "Docs");
    std::ofstream(root / "b.txt");
    std::ofstream(root / "A.txt");
    std::filesystem::create_directory_symlink(root / "src", root / "link");
    json::Value payload = {{"path", root.string()}};
    EXPECT_EQ(call("list_dir", json::write(payload)),
              R"([{"is_dir":true,"name":"Docs"},{"is_dir":true,"name":"src"},)"
              R"({"is_dir":false,"name":"A.txt"},{"is_dir":false,"name":"b.txt"},)"
              R"({"is_dir":false,"name":"link"}])");
    EXPECT_EQ(call("list_dir", R"({"path":"/no/such/folder"})"), "[]");
}

// The editor is a script that writes each argument it receives on a line of its own.
TEST_F(Commands, OpenInEditorPassesTheFileAsOneArgument) {
    auto script = dir / "editor";
    auto record = dir / "args";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << record << ".tmp && mv " << record << ".tmp " << record << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string file = (dir / "my file & | < > ^ %PATH% \"q\".txt").string();
    std::ofstream(file) << "to edit\n";
    json::Value payload = {{"editorCmd", "\u3000" + script.string() + "  -r\t--wait "},
                           {"file", file}};
    ASSERT_EQ(call("open_in_editor", json::write(payload)), "null");
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::stringstream received;
    received << std::ifstream(record).rdbuf();
    EXPECT_EQ(received.str(), "-r\n--wait\n" + file + "\n");
}

// An editor that cannot be started is named by its command's program; a file that does not exist
// yet is the editor's to make. The page shows the text after "Could not open file: ".
TEST_F(Commands, OpenInEditorSaysWhatCouldNotBeOpened) {
    const auto file = dir / "todo.txt";
    std::ofstream(file) << "milk\n";
    auto not_executable = dir / "editor-without-x";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);
    // A script whose interpreter is missing is found and cannot start: the system says
    // "No such file or directory" about the interpreter, which is no missing editor.
    auto no_interpreter = dir / "editor-without-interpreter";
    std::ofstream(no_interpreter) << "#!/no/such/interpreter\n";
    std::filesystem::permissions(no_interpreter, std::filesystem::perms::owner_all);
    platform::testing_support::ScopedEnv path("PATH", (dir / "bin").string() + ":/no/such/folder");
    std::filesystem::create_directories(dir / "bin" / "code-folder");

    struct Case {
        std::string editor, file, answer;
    };
    const Case cases[] = {
        {" \t\u2003 ", file.string(), "!empty editor command"},
        {"code -r", file.string(), R"(!the editor command "code" was not found)"},
        {"code-folder -r", file.string(), R"(!the editor command "code-folder" was not found)"},
        {"/no/such/editor -r", file.string(),
         R"(!the editor command "/no/such/editor" was not found)"},
        {"code -r --goto", file.string() + ":12", R"(!the editor command "code" was not found)"},
        {not_executable.string(), file.string(),
         "!the editor command \"" + not_executable.string() +
             "\" could not be started: Permission denied (os error 13)"},
        {no_interpreter.string(), file.string(),
         "!the editor command \"" + no_interpreter.string() +
             "\" could not be started: No such file or directory (os error 2)"},
        {"/bin/true", (dir / "new.txt").string(), "null"},
        {"/bin/true", dir.string(), "null"},
    };
    for (const auto& c : cases) {
        json::Value payload = {{"editorCmd", c.editor}, {"file", c.file}};
        EXPECT_EQ(call("open_in_editor", json::write(payload)), c.answer)
            << c.editor << " " << c.file;
    }
}

} // namespace
} // namespace nesk::testing
