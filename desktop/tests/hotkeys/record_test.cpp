#include "hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace nesk::hotkeys {
namespace {

Hotkeys with(std::array<const char*, hotkey_count> texts) {
    Hotkeys hotkeys;
    std::ranges::copy(texts, hotkeys.fields.begin());
    return hotkeys;
}

const char* const n = "CommandOrControl+Shift+N";
const char* const space = "CommandOrControl+Shift+Space";
const char* const a = "CommandOrControl+Shift+A";
const char* const m = "CommandOrControl+Shift+M";

struct ReadCase {
    std::string name;
    std::string json;
    std::variant<Hotkeys, std::string> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.json;
}

class HotkeysReading : public testing::TestWithParam<ReadCase> {};

TEST_P(HotkeysReading, GivesTheRecordOrTheReadersText) {
    auto value = json::parse(GetParam().json);
    ASSERT_TRUE(value) << GetParam().json;
    auto read = hotkeys_from_value(*value);
    if (const auto* record = std::get_if<Hotkeys>(&GetParam().expected)) {
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->fields, record->fields);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), std::get<std::string>(GetParam().expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ObjectForm, HotkeysReading,
    testing::Values(
        ReadCase{"empty", "{}", default_hotkeys()},
        ReadCase{"noneOfTheFour", R"({"theme":"dark"})", default_hotkeys()},
        ReadCase{"onlyShowMain", R"({"showMain":"Alt+K"})", with({"Alt+K", space, a, m})},
        ReadCase{"allFour",
                 R"({"showNotes":"F4","showAdder":"F3","showPicker":"F2","showMain":"F1"})",
                 with({"F1", "F2", "F3", "F4"})},
        ReadCase{"keyDiffersInCase", R"({"showmain":"Alt+K","ShowNotes":"Alt+J"})",
                 default_hotkeys()},
        ReadCase{"otherKeysOfEveryKind",
                 R"({"a":[1],"b":{"c":null},"d":null,"e":5,"f":true,"showNotes":"F5"})",
                 with({n, space, a, "F5"})},
        ReadCase{"textTakenAsIs", R"({"showMain":" ctrl+K "})", with({" ctrl+K ", space, a, m})},
        ReadCase{"emptyTextKept", R"({"showAdder":""})", with({n, space, "", m})},
        ReadCase{"nullField", R"({"showMain":null})",
                 "invalid type: unit value, expected a string"},
        ReadCase{"firstFailureInKeyOrder", R"({"showPicker":1,"showAdder":2})",
                 "invalid type: integer `2`, expected a string"},
        ReadCase{"booleanField", R"({"showNotes":false})",
                 "invalid type: boolean `false`, expected a string"},
        ReadCase{"objectField", R"({"showMain":{}})", "invalid type: map, expected a string"},
        ReadCase{"arrayField", R"({"showMain":["Alt+K"]})",
                 "invalid type: sequence, expected a string"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ArrayForm, HotkeysReading,
    testing::Values(
        ReadCase{"empty", "[]", default_hotkeys()},
        ReadCase{"twoStrings", R"(["F1","F2"])", with({"F1", "F2", a, m})},
        ReadCase{"fourStrings", R"(["F1","F2","F3","F4"])", with({"F1", "F2", "F3", "F4"})},
        ReadCase{"fiveStrings", R"(["F1","F2","F3","F4","F5"])",
                 "invalid length 5, expected fewer elements in array"},
        ReadCase{"fifthNeverInspected", R"(["F1","F2","F3","F4",5])",
                 "invalid length 5, expected fewer elements in array"},
        ReadCase{"typeFailureBeforeLength", R"(["F1",7,"F3","F4","F5","F6"])",
                 "invalid type: integer `7`, expected a string"},
        ReadCase{"nullElement", "[null]", "invalid type: unit value, expected a string"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    OtherKinds, HotkeysReading,
    testing::Values(
        ReadCase{"null", "null", "invalid type: unit value, expected struct Hotkeys"},
        ReadCase{"boolean", "true", "invalid type: boolean `true`, expected struct Hotkeys"},
        ReadCase{"integer", "5", "invalid type: integer `5`, expected struct Hotkeys"},
        ReadCase{"float", "1.5", "invalid type: floating point `1.5`, expected struct Hotkeys"},
        ReadCase{"string", R"("x")", "invalid type: string \"x\", expected struct Hotkeys"}),
    [](const auto& info) { return info.param.name; });

TEST(HotkeysDefaults, AreTheFourCommandOrControlTexts) {
    EXPECT_EQ(default_hotkeys().fields, with({n, space, a, m}).fields);
}

struct NormaliseCase {
    std::string stored;
    std::string normalised;
};

void PrintTo(const NormaliseCase& c, std::ostream* os) {
    *os << "\"" << c.stored << "\"";
}

class AcceleratorNormalisation : public testing::TestWithParam<NormaliseCase> {};

TEST_P(AcceleratorNormalisation, RewritesTheThreeWordsAndIsIdempotent) {
    auto normalised = normalize_accelerator(GetParam().stored);
    EXPECT_EQ(normalised, GetParam().normalised) << GetParam().stored;
    EXPECT_EQ(normalize_accelerator(normalised), normalised);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, AcceleratorNormalisation,
    testing::Values(NormaliseCase{"CommandOrControl+Shift+N", "CmdOrCtrl+Shift+N"},
                    NormaliseCase{"CommandOrControl+Shift+Space", "CmdOrCtrl+Shift+Space"},
                    NormaliseCase{"Command+K", "CmdOrCtrl+K"},
                    NormaliseCase{"Control+Alt+Delete", "Ctrl+Alt+Delete"},
                    NormaliseCase{"CommandOrControl+Control+X", "CmdOrCtrl+Ctrl+X"},
                    NormaliseCase{"commandorcontrol+x", "commandorcontrol+x"},
                    NormaliseCase{"Alt+Shift+F5", "Alt+Shift+F5"},
                    NormaliseCase{"CmdOrCtrl+Ctrl+X", "CmdOrCtrl+Ctrl+X"},
                    NormaliseCase{"CommandCommand+ControlControl", "CmdOrCtrlCmdOrCtrl+CtrlCtrl"},
                    NormaliseCase{"CommandOrControlOrControl", "CmdOrCtrlOrCtrl"},
                    NormaliseCase{"", ""}));

} // namespace
} // namespace nesk::hotkeys
