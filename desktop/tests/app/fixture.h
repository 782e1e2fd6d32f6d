// A headless application with a fresh store in a temporary folder, as set-up leaves it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/open_store.h"
#include "hotkeys/hotkeys.h"
#include "shell/headless.h"
#include "shortcuts/recording_service.h"
#include "store/store.h"

namespace nesk::testing {

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("nesk-app-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make_app({"main", "picker", "adder"});
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    void make_app(const std::vector<std::string>& windows, bool with_state = true) {
        effects.clear();
        app = std::make_unique<shell::HeadlessApp>(
            dir / "data", windows, [this](const std::string& line) { effects.push_back(line); });
        service =
            std::make_shared<shortcuts::RecordingShortcutService>(hotkeys::on_global_shortcut);
        hotkeys::manage_shortcut_service(app->states(), service);
        hotkeys::manage_registered_shortcuts(app->states());
        if (with_state)
            app->states().manage(std::make_shared<app::AppState>(app::init_database(*app)));
    }

    // Calls a command with a JSON payload, read as the page channel reads a call (a few levels
    // deeper than the store reads); "!" marks a rejection: "!text".
    std::string call(std::string_view name, std::string_view payload = "{}") {
        auto value = json::parse(payload, json::max_depth + 8);
        EXPECT_TRUE(value) << payload;
        return answer_text(app::invoke_dispatch(name, *value, *app));
    }

    static std::string answer_text(const std::optional<app::Answer>& answer) {
        if (!answer) return "<not handled>";
        if (answer->ok) return answer->body;
        return "!" + json::parse(answer->body)->get<std::string>();
    }

    sqlite3* db() { return app->states().get<app::AppState>()->db.get(); }

    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db());
    }

    std::filesystem::path dir;
    std::unique_ptr<shell::HeadlessApp> app;
    std::shared_ptr<shortcuts::RecordingShortcutService> service;
    std::vector<std::string> effects;
};

} // namespace nesk::testing
