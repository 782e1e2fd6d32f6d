#include "json/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nesk::json {
namespace {

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct ReadCase {
    std::string name;
    std::string text;
    bool parses;
};

class JsonRead : public testing::TestWithParam<ReadCase> {};

TEST_P(JsonRead, AcceptsExactlyOneValue) {
    EXPECT_EQ(parse(GetParam().text).has_value(), GetParam().parses) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, JsonRead,
    testing::Values(
        ReadCase{"nesting127", nested(127), true}, ReadCase{"nesting128", nested(128), false},
        ReadCase{"objects128", std::string(127, '[') + "{\"a\":1}" + std::string(127, ']'), false},
        ReadCase{"bracketsInStrings", "[\"" + std::string(200, '[') + "\"]", true},
        ReadCase{"blanksAround", " \t\r\n{\"a\":1} \t\r\n", true},
        ReadCase{"byteOrderMark", "\xEF\xBB\xBF{}", false}, ReadCase{"trailingText", "{} x", false},
        ReadCase{"twoValues", "[] []", false}, ReadCase{"formFeedIsNoBlank", "\f{}", false},
        ReadCase{"invalidUtf8", "[\"\xC3\x28\"]", false},
        ReadCase{"truncatedUtf8", "[\"\xE2\x82\"]", false}, ReadCase{"empty", "", false},
        ReadCase{"scalar", "\"x\"", true}),
    [](const auto& info) { return info.param.name; });

struct SurrogateCase {
    std::string name;
    std::string text;
    std::optional<std::string> value; // the one string read, or none when the text is refused
};

class JsonReadReplacingLoneSurrogates : public testing::TestWithParam<SurrogateCase> {};

TEST_P(JsonReadReplacingLoneSurrogates, ReadsAHalfCharacterAsReplacement) {
    const auto& c = GetParam();
    auto value = parse_replacing_lone_surrogates(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (!value) return;
    ASSERT_TRUE(value->is_array() && value->size() == 1 && (*value)[0].is_string()) << c.text;
    EXPECT_EQ((*value)[0].get<std::string>(), *c.value);
    // Whatever was read is valid UTF-8, so the strict reader takes what is written of it.
    EXPECT_TRUE(parse(write(*value)));
}

const std::string replacement = "\xEF\xBF\xBD";
const std::string smiley = "\xF0\x9F\x98\x80";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReadReplacingLoneSurrogates,
    testing::Values(SurrogateCase{"loneHighAtEnd", R"(["half \ud83d"])", "half " + replacement},
                    SurrogateCase{"loneHighBeforeText", R"(["\uD83Dx"])", replacement + "x"},
                    SurrogateCase{"loneLow", R"(["\ude00"])", replacement},
                    SurrogateCase{"twoHighs", R"(["\ud83d\ud83d\ude00"])", replacement + smiley},
                    SurrogateCase{"lowThenHigh", R"(["\ude00\ud83d"])", replacement + replacement},
                    SurrogateCase{"pairKept", R"(["\ud83d\ude00"])", smiley},
                    SurrogateCase{"escapedBackslashIsNoEscape", R"(["\\ud83d"])", "\\ud83d"},
                    SurrogateCase{"otherEscapesKept", R"(["\u00e9\n\""])", "\xC3\xA9\n\""},
                    SurrogateCase{"outsideAStringIsStillRefused", R"([\ud83d])", std::nullopt},
                    SurrogateCase{"shortEscapeIsStillRefused", R"(["\ud83"])", std::nullopt},
                    SurrogateCase{"invalidUtf8IsStillRefused", "[\"\xC3\x28 \\ud83d\"]",
                                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(JsonRead, StrictReaderStillRefusesALoneSurrogate) {
    EXPECT_FALSE(parse(R"(["\ud83d"])"));
}

TEST(JsonRead, LaterDuplicateMemberSurvives) {
    auto value = parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write(*value), R"({"a":3,"b":2})");
}

TEST(JsonWrite, OrdersMembersByNameBytes) {
    auto value =
        parse(R"({"text":"t","id":"1","children":[{"z":1,"Z":2,"é":3,"a":4}],"checked":false})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write(*value),
              "{\"checked\":false,\"children\":[{\"Z\":2,\"a\":4,\"z\":1,\"\xC3\xA9\":3}],"
              "\"id\":\"1\",\"text\":\"t\"}");
}

TEST(JsonWrite, EscapesOnlyQuotesBackslashAndControls) {
    Value value = std::string("\"\\/\b\t\n\f\r\x01\x1f\x7f\xC3\xA9");
    EXPECT_EQ(write(value), "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xC3\xA9\"");
}

TEST(JsonDescribe, WordsEachKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "unit value"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"2e0", "floating point `2.0`"},
        {"\"x\\\"y\"", "string \"x\\\"y\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (auto [text, description] : cases) {
        auto value = parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(describe(*value), description) << text;
    }
}

} // namespace
} // namespace nesk::json
