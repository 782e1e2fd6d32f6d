#include "app/settings.h"

#include <string>

#include <gtest/gtest.h>

#include "fixture.h"
#include "json/json.h"

namespace nesk::testing {
namespace {

using AppSettings = AppFixture;

TEST_F(AppSettings, LoadSettingsFallsBackToDefaults) {
    const std::string defaults =
        R"({"highlightColor":"#6366f1","hotkeys":{"showAdder":"CommandOrControl+Shift+A",)"
        R"("showMain":"CommandOrControl+Shift+N","showNotes":"CommandOrControl+Shift+M",)"
        R"("showPicker":"CommandOrControl+Shift+Space"},"theme":"light"})";
    EXPECT_EQ(json::write(app::default_settings()), defaults);
    for (const char* stored : {"", "'not json'", "'{} {}'", "x'7B7D'", "CAST(x'22FF22' AS TEXT)"}) {
        exec("DELETE FROM settings");
        if (*stored)
            exec(std::string("INSERT INTO settings (id, data) VALUES (1, ") + stored + ")");
        EXPECT_EQ(json::write(app::load_settings(db())), defaults) << stored;
    }
}

} // namespace
} // namespace nesk::testing
