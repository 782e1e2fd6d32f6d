#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "fixture.h"

namespace nesk::testing {
namespace {

using SetupHook = AppFixture;

TEST_F(SetupHook, HooksHideWindowsAndTheTrayBringsMainBack) {
    make_app({"main", "picker", "adder"}, false);
    ASSERT_TRUE(app::setup_hook(*app));
    // The registration thread uses the application; let it fill the last slot first.
    auto slots = hotkeys::registered_shortcuts_state(*app);
    auto last_slot = [&] {
        std::lock_guard lock(slots->mutex);
        return slots->slots[3];
    };
    // A minute, far beyond what a loaded machine takes, so the check fails only when it never
    // comes.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (last_slot().empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(last_slot(), "CmdOrCtrl+Shift+M");
    EXPECT_EQ(service->registered().size(), 4u);
    ASSERT_TRUE(app->states().try_get<app::AppState>());

    using Kind = shell::WindowEvent::Kind;
    app->send_window_event("main", Kind::close_requested);
    app->send_window_event("picker", Kind::focus_gained);
    app->send_window_event("picker", Kind::focus_lost);
    app->send_window_event("adder", Kind::close_requested);
    EXPECT_EQ(effects, (std::vector<std::string>{"window main hide", "window picker hide"}));
    EXPECT_TRUE(app->get_window("main"));
    EXPECT_FALSE(app->get_window("adder"));

    effects.clear();
    using Tray = shell::TrayEvent;
    auto click = [](Tray::Kind kind, Tray::Button button, Tray::ButtonState state,
                    std::string token = {}) {
        return Tray{kind, button, state, std::move(token)};
    };
    app::tray_click_handler(
        *app, click(Tray::Kind::click, Tray::Button::left, Tray::ButtonState::down, "token-1"));
    app::tray_click_handler(*app,
                            click(Tray::Kind::click, Tray::Button::right, Tray::ButtonState::up));
    app::tray_click_handler(
        *app, click(Tray::Kind::double_click, Tray::Button::left, Tray::ButtonState::up));
    EXPECT_TRUE(effects.empty());
    app::tray_click_handler(*app,
                            click(Tray::Kind::click, Tray::Button::left, Tray::ButtonState::up));
    app::tray_menu_handler(*app, "show");
    app::tray_menu_handler(*app, "other");
    const std::vector<std::string> to_front = {"window main unminimize", "window main show",
                                               "window main focus"};
    std::vector<std::string> twice = to_front;
    twice.insert(twice.end(), to_front.begin(), to_front.end());
    EXPECT_EQ(effects, twice);

    // The panel's token for the click goes to the show that brings the window back.
    effects.clear();
    app::tray_click_handler(
        *app, click(Tray::Kind::click, Tray::Button::left, Tray::ButtonState::up, "token-2"));
    EXPECT_EQ(effects, (std::vector<std::string>{"window main unminimize",
                                                 "window main show with activation token token-2",
                                                 "window main focus"}));
}

TEST_F(SetupHook, StoredHotkeysAreAllOrNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"theme":"dark"})", "CommandOrControl+Shift+N"},
        {R"({"hotkeys":null})", "CommandOrControl+Shift+N"},
        {R"({"hotkeys":{"showMain":"Alt+K","showPicker":5}})", "CommandOrControl+Shift+N"},
        {R"({"hotkeys":"Alt+K"})", "CommandOrControl+Shift+N"},
        {R"([1])", "CommandOrControl+Shift+N"},
        {R"({"hotkeys":{"showMain":"Alt+K"}})", "Alt+K"},
    };
    for (auto [settings, show_main] : cases) {
        auto record = app::hotkeys_from_settings(*json::parse(settings));
        EXPECT_EQ(record.fields[0], show_main) << settings;
        EXPECT_EQ(record.fields[1], "CommandOrControl+Shift+Space") << settings;
    }
}

using InstanceRequest = AppFixture;

// The show that maps the window hands the token on, before the focus.
std::vector<std::string> shown_centered(const std::string& label, const std::string& show,
                                        const std::string& event) {
    return {"window " + label + " center", "window " + label + " " + show,
            "window " + label + " focus", "event " + event};
}

std::vector<std::string> main_to_front(const std::string& show) {
    return {"window main unminimize", "window main " + show, "window main focus"};
}

TEST_F(InstanceRequest, TheTokenGoesToThePresentOfItsWindowOnce) {
    const std::string longest(shell::max_activation_token_size, 't');
    struct Case {
        std::string show;
        std::string token;
        std::vector<std::string> effects;
    };
    std::vector<std::string> notes = main_to_front("show with activation token kwin-7f3a");
    notes.push_back("event focus-notes");
    const Case cases[] = {
        {"adder", "sway-1a2b",
         shown_centered("adder", "show with activation token sway-1a2b", "adder-shown")},
        // The token was used: the next request without one presents as before.
        {"adder", "", shown_centered("adder", "show", "adder-shown")},
        {"picker", "", shown_centered("picker", "show", "picker-shown")},
        {"", "launcher-42_TIME1234",
         main_to_front("show with activation token launcher-42_TIME1234")},
        {"", "", main_to_front("show")},
        {"notes", "kwin-7f3a", notes},
        {"", longest, main_to_front("show with activation token " + longest)},
    };
    for (const auto& c : cases) {
        effects.clear();
        EXPECT_TRUE(app::answer_instance_request(*app, c.show, c.token)) << c.show;
        EXPECT_EQ(effects, c.effects) << c.show << " " << c.token;
    }
}

TEST_F(InstanceRequest, WhatCannotBeATokenIsDropped) {
    const std::string bad[] = {std::string(shell::max_activation_token_size + 1, 't'),
                               "line\nbreak",
                               "tab\there",
                               std::string("nul\0byte", 8),
                               "del\x7f",
                               "caf\xc3\xa9",
                               "\xff\xfe"};
    for (const auto& token : bad) {
        effects.clear();
        EXPECT_TRUE(app::answer_instance_request(*app, "picker", token));
        EXPECT_EQ(effects, shown_centered("picker", "show", "picker-shown")) << token.size();
    }
}

TEST_F(InstanceRequest, AnUnknownWindowLeavesNoTokenBehind) {
    EXPECT_FALSE(app::answer_instance_request(*app, "other", "sway-1a2b"));
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(app::answer_instance_request(*app, "", ""));
    EXPECT_EQ(effects, main_to_front("show"));
}

} // namespace
} // namespace nesk::testing
