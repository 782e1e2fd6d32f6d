// The reading commands answer straight from stored texts already in the saver's form. Their
// answers are compared, byte for byte, with those of reading every text into a tree and writing
// it out again, which is what they answered before.
#include <string>
#include <vector>

#include "app/commands.h"
#include "fixture.h"
#include "json/canonical.h"

namespace nesk::testing {
namespace {

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct StoredText {
    std::string name;
    std::string text;
};

const std::vector<StoredText> stored_texts = {
    {"canonical", R"([{"checked":false,"children":[{"checked":true,"children":[],"id":"b",)"
                  R"("text":"B"}],"id":"a","text":"A"}])"},
    {"canonicalScalars", R"([null,true,false,"x",{},[]])"},
    {"topLevelObject", R"({"a":[1],"b":{"c":"d"}})"},
    {"topLevelNull", "null"},
    {"topLevelString", R"("just text")"},
    {"emptyArray", "[]"},
    {"emptyText", ""},
    {"blanksBetween", R"([ {"id" : "a", "text":"A"} ])"},
    {"blanksAround", "\n[{\"id\":\"a\"}]\t "},
    {"otherKeyOrder", R"([{"text":"A","id":"a","checked":false,"children":[]}])"},
    {"duplicateKeys", R"([{"id":"a","id":"b","text":"t"}])"},
    {"prefixKeys", R"([{"id":1,"idx":2,"i":3}])"},
    {"shortEscapes", R"(["\"\\\b\f\n\r\t"])"},
    {"controlEscape", R"(["\u001f\u0000\u007f"])"},
    {"upperHexEscape", R"(["\u001F"])"},
    {"longFormOfShortEscape", R"(["\u000a"])"},
    {"escapedSolidus", R"(["a\/b"])"},
    {"escapedLetter", R"(["\u0041"])"},
    {"escapedAccent", R"(["caf\u00e9"])"},
    {"rawAccent", "[\"caf\xC3\xA9\"]"},
    {"rawEmoji", "[\"\xF0\x9F\x98\x80\"]"},
    {"escapedPair", R"(["\ud83d\ude00"])"},
    {"rawDelete", "[\"\x7F\"]"},
    {"rawControl", "[\"a\x01\"]"},
    {"escapedKey", R"([{"a\nb":1,"id":"x"}])"},
    {"integers", "[0,-1,12,9007199254740993,-9223372036854775808,18446744073709551615]"},
    {"negativeZero", "[-0]"},
    {"bigIntegers", "[18446744073709551616,-9223372036854775809]"},
    {"fractions", "[1.5,0.1,-2.25]"},
    {"fractionsRewritten", "[1.50,1.0,0.0,1e2,1E2,1e-7,2.5e+10]"},
    {"leadingZero", "[01]"},
    {"lonePlusSign", "[+1]"},
    {"lineSeparatorRaw", "[\"\xE2\x80\xA8\"]"},
    {"overlongUtf8", "[\"\xC0\xAF\"]"},
    {"encodedSurrogate", "[\"\xED\xA0\x80\"]"},
    {"beyondUnicode", "[\"\xF4\x90\x80\x80\"]"},
    {"loneHighSurrogate", R"(["\ud83d"])"},
    {"loneLowSurrogate", R"(["\ude00x"])"},
    {"deepest", nested(127)},
    {"tooDeep", nested(128)},
    {"deepObjects", std::string(126, '[') + R"({"a":{"b":1}})" + std::string(126, ']')},
    {"notJson", "oops"},
    {"trailingComma", "[1,]"},
    {"unclosed", R"([{"id":"a")"},
    {"byteOrderMark", "\xEF\xBB\xBF[]"},
    {"twoValues", "[] []"},
    {"cutLiteral", "[tru]"},
    {"pickerShapes", R"([{"checked":"true","id":7},{"checked":true,"children":[{"id":"h"}]},)"
                     R"({"children":{"id":"not a list"},"id":"o"},{"children":[{"children":)"
                     R"([{"text":"deep"}],"id":null}],"text":{"rich":true}},"loose",5])"},
    {"pickerOtherOrder", R"([{"text":"t","children":[{"text":"c"}],"id":"p"}])"},
};

// What the commands answered when every stored text was read into a tree.
std::string tree_read_nesks(sqlite3* db) {
    json::Value days = json::Value::object();
    auto read = store::for_each_row(db, "SELECT date, items FROM nesks", [&](sqlite3_stmt* row) {
        auto date = store::column_text(row, 0);
        auto items = store::column_text(row, 1);
        if (!date || !items) return;
        auto value = json::parse(*items);
        days[*date] = value ? std::move(*value) : json::Value::array();
    });
    EXPECT_TRUE(read);
    return json::write(days);
}

std::string tree_picker(sqlite3* db, const std::string& date) {
    json::Value entries = json::Value::array();
    auto read = store::for_each_row(db, "SELECT items FROM nesks WHERE date = '" + date + "'",
                                    [&](sqlite3_stmt* row) {
                                        auto items = store::column_text(row, 0);
                                        if (!items) return;
                                        auto value = json::parse(*items);
                                        if (value && value->is_array())
                                            app::flatten_picker_items(*value, 0, entries);
                                    });
    EXPECT_TRUE(read);
    return json::write(entries);
}

class ReadAnswers : public AppFixture, public ::testing::WithParamInterface<StoredText> {
  protected:
    void store_day(const std::string& date, const std::string& text) {
        sqlite3_stmt* raw = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db(), "INSERT OR REPLACE INTO nesks VALUES (?1, ?2)", -1, &raw,
                                     nullptr),
                  SQLITE_OK);
        store::Statement statement(raw);
        sqlite3_bind_text(raw, 1, date.data(), static_cast<int>(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(raw), SQLITE_DONE);
    }
};

TEST_P(ReadAnswers, AreTheAnswersOfReadingATree) {
    const std::string& text = GetParam().text;
    store_day("2026-03-02", text);
    store_day("2026-03-01", R"([{"checked":false,"children":[],"id":"x","text":"X"}])");
    store_day("2026-03-03", "[ 1 ]");
    EXPECT_EQ(call("read_nesks"), tree_read_nesks(db()));
    EXPECT_EQ(call("get_nesks_for_picker", R"({"dateStr":"2026-03-02"})"),
              tree_picker(db(), "2026-03-02"));
}

TEST_P(ReadAnswers, TakeAsCanonicalOnlyTextsThatAreTheirOwnWriting) {
    const std::string& text = GetParam().text;
    if (!json::is_canonical(text)) return;
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(json::write(*value), text);
}

INSTANTIATE_TEST_SUITE_P(StoredTexts, ReadAnswers, ::testing::ValuesIn(stored_texts),
                         [](const auto& info) { return info.param.name; });

TEST(CanonicalText, IsTakenAsItStandsOnlyInTheSaversForm) {
    for (const char* text : {"[]", "{}", "null", R"([{"checked":true,"id":"a"}])", "[-1,0,1.5]",
                             R"(["\u001f\n"])", "[\"\xC3\xA9\"]"})
        EXPECT_TRUE(json::is_canonical(text)) << text;
    for (const char* text :
         {"", " []", "[1,2] ", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"(["\u0041"])", R"(["\/"])",
          "[-0]", "[1.50]", "[1e2]", R"(["\ud83d"])", "[\"\xC3\"]", "oops"})
        EXPECT_FALSE(json::is_canonical(text)) << text;
    EXPECT_TRUE(json::is_canonical(nested(127)));
    EXPECT_FALSE(json::is_canonical(nested(128)));
}

TEST(CanonicalText, StringsAreWrittenAsTheWriterWritesThem) {
    std::string all_bytes;
    for (int byte = 1; byte < 0x80; ++byte)
        all_bytes += static_cast<char>(byte);
    all_bytes += "\xC3\xA9\xF0\x9F\x98\x80";
    all_bytes += '\0';
    std::string written;
    json::append_string(written, all_bytes);
    EXPECT_EQ(written, json::write(json::Value(all_bytes)));
}

TEST_F(AppFixture, NotesAreWrittenAsTheWriterWritesThem) {
    exec("INSERT INTO notes VALUES ('i\"d', 'n\\ame', 'line\none\ttab\x01', "
         "'2026-01-01T00:00:00.000Z')");
    exec("INSERT INTO notes VALUES ('caf\xC3\xA9', '', '', '')");
    json::Value notes = json::Value::array();
    auto read = store::for_each_row(
        db(), "SELECT id, name, content, updated FROM notes ORDER BY updated DESC",
        [&](sqlite3_stmt* row) {
            json::Value note = json::Value::object();
            for (int index = 0; const char* key : {"id", "name", "content", "updated"})
                note[key] = *store::column_text(row, index++);
            notes.push_back(note);
        });
    ASSERT_TRUE(read);
    EXPECT_EQ(call("read_notes"), json::write(notes));
}

} // namespace
} // namespace nesk::testing
