#include "shortcuts/accelerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nesk::shortcuts {
namespace {

constexpr std::uint8_t ctrl = modifier_ctrl;
constexpr std::uint8_t alt = modifier_alt;
constexpr std::uint8_t shift = modifier_shift;
constexpr std::uint8_t super = modifier_super;

struct GoodCase {
    std::string text;
    std::uint8_t modifiers;
    std::string key;
};

// CMake's test discovery reads a backslash in a test name as an escape.
void PrintTo(const GoodCase& c, std::ostream* os) {
    for (char ch : c.text)
        *os << (ch == '\\' ? std::string("Backslash") : std::string(1, ch));
}

class AcceleratorParses : public testing::TestWithParam<GoodCase> {};

TEST_P(AcceleratorParses, GivesModifiersAndCanonicalKey) {
    const auto& c = GetParam();
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    ModifierWords, AcceleratorParses,
    testing::Values(GoodCase{"CmdOrCtrl+K", ctrl, "K"}, GoodCase{"CommandOrControl+K", ctrl, "K"},
                    GoodCase{"Ctrl+K", ctrl, "K"}, GoodCase{"Control+K", ctrl, "K"},
                    GoodCase{"Command+K", ctrl, "K"}, GoodCase{"cmdorctrl+k", ctrl, "K"},
                    GoodCase{"COMMANDORCONTROL+k", ctrl, "K"}, GoodCase{"Super+K", super, "K"},
                    GoodCase{"Meta+K", super, "K"}, GoodCase{"Alt+K", alt, "K"},
                    GoodCase{"Option+K", alt, "K"}, GoodCase{"Shift+K", shift, "K"},
                    GoodCase{"sHiFt+K", shift, "K"},
                    GoodCase{"CmdOrCtrl+Alt+Shift+Super+K", ctrl | alt | shift | super, "K"},
                    GoodCase{"CmdOrCtrl+Ctrl+X", ctrl, "X"}, GoodCase{"K", 0, "K"}));

INSTANTIATE_TEST_SUITE_P(
    KeyWords, AcceleratorParses,
    testing::Values(GoodCase{"Alt+a", alt, "A"}, GoodCase{"Alt+7", alt, "7"},
                    GoodCase{"F1", 0, "F1"}, GoodCase{"Shift+f24", shift, "F24"},
                    GoodCase{"Ctrl+Space", ctrl, "Space"}, GoodCase{"Ctrl+space", ctrl, "Space"},
                    GoodCase{"Ctrl+Return", ctrl, "Return"}, GoodCase{"Ctrl+Enter", ctrl, "Return"},
                    GoodCase{"Ctrl+Esc", ctrl, "Escape"}, GoodCase{"Ctrl+ArrowUp", ctrl, "Up"},
                    GoodCase{"Ctrl+up", ctrl, "Up"}, GoodCase{"Ctrl+ArrowRight", ctrl, "Right"},
                    GoodCase{"Ctrl+pagedown", ctrl, "PageDown"},
                    GoodCase{"Ctrl+Plus", ctrl, "Plus"}, GoodCase{"Ctrl++", ctrl, "Plus"},
                    GoodCase{"CommandOrControl+Shift++", ctrl | shift, "Plus"},
                    GoodCase{"Alt+plus", alt, "Plus"}, GoodCase{"Ctrl+/", ctrl, "/"},
                    GoodCase{"Ctrl+Shift+?", ctrl | shift, "?"}, GoodCase{"Ctrl+\\", ctrl, "\\"},
                    GoodCase{"Ctrl+`", ctrl, "`"}, GoodCase{"Ctrl+Shift+!", ctrl | shift, "!"},
                    GoodCase{"Ctrl+=", ctrl, "="}, GoodCase{"Ctrl+-", ctrl, "-"},
                    GoodCase{"MediaPlayPause", 0, "MediaPlayPause"},
                    GoodCase{"Alt+VolumeUp", alt, "AudioVolumeUp"},
                    GoodCase{"Ctrl+numpad0", ctrl, "Numpad0"},
                    GoodCase{"Ctrl+\xC3\x9C", ctrl, "\xC3\x9C"},         // Ü
                    GoodCase{"Ctrl+\xE2\x82\xAC", ctrl, "\xE2\x82\xAC"}, // €
                    GoodCase{"CmdOrCtrl+Shift+Space", ctrl | shift, "Space"}));

TEST(AcceleratorKeyTable, EveryNamedKeyParsesToItselfInAnyCase) {
    for (auto name : key_name_table()) {
        std::string lower(name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto parsed = parse_accelerator("Ctrl+" + lower);
        ASSERT_TRUE(parsed) << name << ": " << parsed.error();
        EXPECT_EQ(parsed->key, name);
        EXPECT_EQ(canonical_key(name), std::string(name));
    }
}

struct BadCase {
    std::string name;
    std::string text;
    std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.text;
}

class AcceleratorRefused : public testing::TestWithParam<BadCase> {};

TEST_P(AcceleratorRefused, SaysWhatIsWrong) {
    auto parsed = parse_accelerator(GetParam().text);
    ASSERT_FALSE(parsed) << GetParam().text;
    EXPECT_EQ(parsed.error(),
              "invalid accelerator \"" + GetParam().text + "\": " + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    BadTexts, AcceleratorRefused,
    testing::Values(BadCase{"empty", "", "it is empty"},
                    BadCase{"doublePlus", "Ctrl++A", "it has an empty word"},
                    BadCase{"trailingPlus", "Ctrl+", "it has an empty word"},
                    BadCase{"leadingPlus", "+A", "it has an empty word"},
                    BadCase{"onlyPlusKeys", "++", "it has an empty word"},
                    BadCase{"plusKeyAfterEmptyWord", "Ctrl+++", "it has an empty word"},
                    BadCase{"plusKeyAfterKey", "A++", "two keys `A` and `+`"},
                    BadCase{"unknownModifier", "Hyper+A", "unknown modifier `Hyper`"},
                    BadCase{"unknownKey", "Ctrl+Foo", "unknown key `Foo`"},
                    BadCase{"noFunctionKey25", "Ctrl+F25", "unknown key `F25`"},
                    BadCase{"twoLetters", "Ctrl+AB", "unknown key `AB`"},
                    BadCase{"blankKey", "Ctrl+ ", "unknown key ` `"},
                    BadCase{"blankAroundWord", "Ctrl+ A", "unknown key ` A`"},
                    BadCase{"onlyModifiers", "Ctrl+Shift", "it has no key"},
                    BadCase{"twoKeys", "Ctrl+A+B", "two keys `A` and `B`"},
                    BadCase{"keyFirst", "A+Ctrl", "key `A` comes before modifier `Ctrl`"},
                    BadCase{"truncatedUtf8", "Ctrl+\xC3", "unknown key `\xC3`"},
                    BadCase{"overlongUtf8", "Ctrl+\xE0\x81\x81", "unknown key `\xE0\x81\x81`"},
                    BadCase{"surrogate", "Ctrl+\xED\xA0\x80", "unknown key `\xED\xA0\x80`"},
                    BadCase{"c1Control", "Ctrl+\xC2\x85", "unknown key `\xC2\x85`"},
                    BadCase{"twoCharacters", "Ctrl+\xC3\x9C\xC3\x9C",
                            "unknown key `\xC3\x9C\xC3\x9C`"}),
    [](const auto& info) { return info.param.name; });

// Spellings that name one shortcut, and shortcuts that must stay apart.
TEST(AcceleratorEquality, FollowsModifierSetAndKey) {
    const std::vector<std::vector<std::string>> same = {
        {"Ctrl+Shift+A", "CmdOrCtrl+shift+a", "Shift+Control+A", "commandorcontrol+SHIFT+A",
         "Command+Shift+Ctrl+a"},
        {"Ctrl+Return", "ctrl+enter"},
        {"Alt+ArrowLeft", "Option+left"},
        {"Super+Esc", "Meta+escape"},
        {"Ctrl+Shift+Plus", "CmdOrCtrl+Shift++"},
    };
    for (const auto& group : same)
        for (const auto& text : group)
            EXPECT_EQ(parse_accelerator(text), parse_accelerator(group.front())) << text;

    const std::vector<std::pair<std::string, std::string>> different = {
        {"Ctrl+A", "Ctrl+Shift+A"}, {"Alt+A", "Super+A"},       {"Ctrl+1", "Ctrl+Numpad1"},
        {"Ctrl+Plus", "Ctrl+="},    {"Ctrl+Up", "Ctrl+PageUp"}, {"Shift+/", "Shift+?"},
    };
    for (const auto& [a, b] : different)
        EXPECT_NE(parse_accelerator(a), parse_accelerator(b)) << a;
}

} // namespace
} // namespace nesk::shortcuts
