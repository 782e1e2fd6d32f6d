#include "dbus/portal_service.h"

#include "dbus/kglobalaccel.h"
#include "shortcuts/accelerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace nesk::dbus {
namespace {

// The desktop portal takes triggers in the XDG shortcuts form: modifier
// words in capitals, then the key's keysym name as xkbcommon spells it.
TEST(PortalTriggerOf, WritesModifiersThenTheKeysymName) {
    struct Case {
        std::string_view accelerator;
        std::optional<std::string> trigger;
    };
    const Case cases[] = {
        {"CmdOrCtrl+Shift+N", "CTRL+SHIFT+n"},
        {"CmdOrCtrl+Shift+Space", "CTRL+SHIFT+space"},
        {"Shift+Alt+Ctrl+Super+F5", "CTRL+ALT+SHIFT+LOGO+F5"},
        {"Alt+PageUp", "ALT+Page_Up"},
        {"Ctrl+Shift+7", "CTRL+SHIFT+7"},
        {"Ctrl+Plus", "CTRL+plus"},
        {"Ctrl+/", "CTRL+slash"},
        {"Ctrl+Numpad5", "CTRL+KP_5"},
    };
    for (const auto& [accelerator, trigger] : cases) {
        auto shortcut = shortcuts::parse_accelerator(accelerator);
        ASSERT_TRUE(shortcut) << accelerator << ": " << shortcut.error();
        EXPECT_EQ(portal_trigger_of(*shortcut), trigger) << accelerator;
    }
}

TEST(PortalTriggerOf, GivesNoneForAKeyWithoutAKeysym) {
    EXPECT_EQ(portal_trigger_of(shortcuts::Shortcut{shortcuts::modifier_ctrl, "NoSuchKey"}),
              std::nullopt);
}

// Earlier versions named a session "nesk" and a count; the program's own component and any
// other program's are left alone.
TEST(EarlierComponentName, IsNeskAndDigitsOnly) {
    for (const char* name : {"nesk1", "nesk3", "nesk12"})
        EXPECT_TRUE(kglobalaccel::earlier_component_name(name)) << name;
    for (const char* name : {"nesk", "nesk_1", "nesk1a", "Nesk1", "neskx", "1nesk", "kwin", ""})
        EXPECT_FALSE(kglobalaccel::earlier_component_name(name)) << name;
}

} // namespace
} // namespace nesk::dbus
