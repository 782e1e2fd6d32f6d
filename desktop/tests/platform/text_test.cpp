#include "platform/platform.h"

#include <gtest/gtest.h>

namespace nesk::platform {
namespace {

std::string repeated(std::string_view text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

struct LowerCase {
    const char* name;
    std::string text;
    std::string lowered;
};

class ToLowerFull : public testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerFull, MapsToFullLowerCase) {
    EXPECT_EQ(to_lower_full(GetParam().text), GetParam().lowered);
}

const LowerCase lower_cases[] = {
    {"ascii", "ABC.txt", "abc.txt"},
    {"empty", "", ""},
    {"latin", "ÀÉÎõ", "àéîõ"},
    {"finalSigma", "ΟΔΟΣ", "οδος"},
    {"sigmaBeforeBlank", "ΟΔΟΣ ΑΒ", "οδος αβ"},
    // "." may sit inside a word, so a cased letter after it keeps σ.
    {"sigmaBeforeDotAndLetter", "ΑΣ.txt", "ασ.txt"},
    {"sigmaBeforeDotAtEnd", "ΑΣ.", "ας."},
    {"nonFinalSigma", "ΣΑ", "σα"},
    {"loneSigma", "Σ", "σ"},
    {"dottedCapitalI", "İ", "i\u0307"},
    {"capitalSharpS", "ẞ", "ß"},
    {"sharpSUnchanged", "straße", "straße"},
    {"titlecaseDigraph", "ǅ", "ǆ"},
    // Each character grows from two bytes to three: the output is half again as long.
    {"growingText", repeated("Ⱥ", 1000), repeated("ⱥ", 1000)},
};

INSTANTIATE_TEST_SUITE_P(Mapping, ToLowerFull, testing::ValuesIn(lower_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitWhiteSpace, SplitsAtRunsOfUnicodeWhiteSpace) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(split_white_space("code -r"), (Words{"code", "-r"}));
    EXPECT_EQ(split_white_space("\u3000 a\t\n\u00a0b\u2003\u2028 "), (Words{"a", "b"}));
    // Zero-width space is no white space, and é stays inside its word.
    EXPECT_EQ(split_white_space("\u00e9d\u200bit"), (Words{"\u00e9d\u200bit"}));
    EXPECT_EQ(split_white_space(" \t\u2003 "), Words{});
    EXPECT_EQ(split_white_space(""), Words{});
}

// The places of a note's changes are counted as JavaScript counts them, in UTF-16 units.
TEST(Utf16, CountsAsJavaScriptAndComesBackWhole) {
    const std::string text = "a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(utf16_of(text), u"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(utf16_of(text).size(), 5u);
    EXPECT_EQ(utf8_of(utf16_of(text)), text);
    EXPECT_EQ(utf16_of(""), u"");
    // A lone surrogate, as a span cut between the two halves of an emoji leaves, is U+FFFD.
    EXPECT_EQ(utf8_of(u"x\xD83Dy"), "x\uFFFDy");
    EXPECT_EQ(utf8_of(std::u16string(1, u'\xDE00')), "\uFFFD");
}

} // namespace
} // namespace nesk::platform
