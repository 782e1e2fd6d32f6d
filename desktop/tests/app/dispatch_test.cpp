#include "fixture.h"

namespace nesk::testing {
namespace {

using Dispatch = AppFixture;

struct ArgumentCase {
    const char* command;
    const char* payload;
    const char* rejection;
};

TEST_F(Dispatch, RejectsTheFirstFailingParameter) {
    const ArgumentCase cases[] = {
        {"write_nesks", "{}",
         "invalid args `data` for command `write_nesks`: command write_nesks missing required key "
         "data"},
        {"write_notes", "[1]",
         "invalid args `data` for command `write_notes`: command write_notes missing required key "
         "data"},
        {"check_item", "{}",
         "invalid args `dateStr` for command `check_item`: command check_item missing required key "
         "dateStr"},
        {"check_item", R"({"dateStr":"2026-01-01"})",
         "invalid args `itemId` for command `check_item`: command check_item missing required key "
         "itemId"},
        {"check_item", R"({"dateStr":true,"itemId":5})",
         "invalid args `dateStr` for command `check_item`: invalid type: boolean `true`, expected "
         "a string"},
        {"get_nesks_for_picker", R"({"dateStr":5})",
         "invalid args `dateStr` for command `get_nesks_for_picker`: invalid type: integer `5`, "
         "expected a string"},
        {"get_nesks_for_picker", R"({"dateStr":-1.5})",
         "invalid args `dateStr` for command `get_nesks_for_picker`: invalid type: floating point "
         "`-1.5`, expected a string"},
        {"list_dir", R"({"path":[]})",
         "invalid args `path` for command `list_dir`: invalid type: sequence, expected a string"},
        {"open_url", R"({"url":{}})",
         "invalid args `url` for command `open_url`: invalid type: map, expected a string"},
        {"open_in_editor", R"({"editorCmd":null,"file":"x"})",
         "invalid args `editorCmd` for command `open_in_editor`: invalid type: unit value, "
         "expected a string"},
        {"open_in_editor", R"({"editorCmd":"code"})",
         "invalid args `file` for command `open_in_editor`: command open_in_editor missing "
         "required key file"},
        {"update_hotkeys", "{}",
         "invalid args `hotkeys` for command `update_hotkeys`: command update_hotkeys missing "
         "required key hotkeys"},
        {"update_hotkeys", R"({"hotkeys":{"showMain":null}})",
         "invalid args `hotkeys` for command `update_hotkeys`: invalid type: unit value, expected "
         "a string"},
        {"update_hotkeys", R"({"hotkeys":"x"})",
         "invalid args `hotkeys` for command `update_hotkeys`: invalid type: string \"x\", "
         "expected struct Hotkeys"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.payload), std::string("!") + c.rejection);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(call("read_nesks"), "{}");
    EXPECT_TRUE(service->calls().empty());
}

TEST_F(Dispatch, BytesPayloadFailsEveryPageParameter) {
    auto answer = app::invoke_dispatch("write_settings", app::Bytes{"\x01\x02"}, *app);
    EXPECT_EQ(answer_text(answer), "!invalid args `data` for command `write_settings`: command "
                                   "write_settings expected a value for key data but the IPC "
                                   "call used a bytes payload");
    // Commands without page parameters answer whatever was sent.
    EXPECT_EQ(answer_text(app::invoke_dispatch("read_settings", app::Bytes{"x"}, *app)),
              call("read_settings", "{}"));
}

TEST_F(Dispatch, CommandsWithoutPageParametersIgnoreThePayload) {
    for (const char* payload : {"{}", "null", "[1,2]", "\"x\"", R"({"state":1,"app":2})"}) {
        EXPECT_EQ(call("read_nesks", payload), "{}") << payload;
        EXPECT_EQ(call("read_notes", payload), "[]") << payload;
        EXPECT_EQ(call("hide_picker", payload), "null") << payload;
        EXPECT_EQ(call("refresh_main", payload), "null") << payload;
    }
}

TEST_F(Dispatch, MatchesWholeNamesExactly) {
    for (const char* name : {"Read_nesks", "read_nesks ", " read_nesks", "read_nesk", "READ_NOTES",
                             "plugin:event|listen", "", "open_in_editors"})
        EXPECT_FALSE(app::invoke_dispatch(name, json::Value::object(), *app)) << name;
    EXPECT_EQ(app::command_not_found("read_nesks "), "Command read_nesks  not found");
    for (const char* name :
         {"read_nesks", "write_nesks", "check_item", "get_nesks_for_picker", "hide_picker",
          "hide_adder", "refresh_main", "read_settings", "write_settings", "update_hotkeys",
          "read_notes", "write_notes", "open_url", "list_dir", "open_in_editor"})
        EXPECT_TRUE(app::invoke_dispatch(name, json::Value::object(), *app)) << name;
}

TEST_F(Dispatch, StateCommandsNeedAppState) {
    make_app({"main"}, false);
    std::string answer = call("read_nesks");
    EXPECT_TRUE(
        answer.starts_with("!state not registered for parameter `state` of command `read_nesks`"))
        << answer;
    EXPECT_EQ(call("hide_adder"), "null");
}

TEST_F(Dispatch, ExtraMembersAreIgnoredAndNullDataReachesTheBody) {
    EXPECT_EQ(call("write_settings", R"({"data":null,"state":"x","app":"y","other":1})"), "null");
    EXPECT_EQ(call("read_settings"), "null");
    EXPECT_EQ(call("write_nesks", R"({"data":null})"), "null");
    EXPECT_EQ(call("read_nesks"), "{}");
}

TEST_F(Dispatch, UpdateHotkeysRegistersAndAnswersNull) {
    EXPECT_EQ(call("update_hotkeys", R"({"hotkeys":{"showMain":"Control+Alt+K","showAdder":""}})"),
              "null");
    auto slots = hotkeys::registered_shortcuts_state(*app);
    std::lock_guard lock(slots->mutex);
    EXPECT_EQ(slots->slots[0], "Ctrl+Alt+K");
    EXPECT_EQ(slots->slots[1], "CmdOrCtrl+Shift+Space");
    EXPECT_EQ(slots->slots[2], "");
}

} // namespace
} // namespace nesk::testing
