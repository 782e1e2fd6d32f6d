#include "shortcuts/recording_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nesk::shortcuts {
namespace {

class RecordingService : public testing::Test {
  protected:
    RecordingShortcutService service{
        [](shell::App&, const Shortcut&, ShortcutState, std::string_view) {}};
};

TEST_F(RecordingService, KeepsOneRegistrationPerShortcutWhateverTheSpelling) {
    EXPECT_TRUE(service.register_shortcut("CmdOrCtrl+Shift+N"));
    auto again = service.register_shortcut("Control+shift+n");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Control+shift+n is already registered");

    EXPECT_TRUE(service.unregister_shortcut("Ctrl+Shift+N"));
    auto gone = service.unregister_shortcut("CmdOrCtrl+Shift+N");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "CmdOrCtrl+Shift+N is not registered");
    EXPECT_TRUE(service.registered().empty());
    EXPECT_TRUE(service.register_shortcut("CmdOrCtrl+Shift+N"));
}

TEST_F(RecordingService, RefusesTextsThatDoNotParseAndShortcutsHeldElsewhere) {
    service.hold_elsewhere("Ctrl+Shift+Space");
    auto held = service.register_shortcut("CmdOrCtrl+Shift+Space");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "CmdOrCtrl+Shift+Space is already taken by another application");

    auto bad = service.register_shortcut("");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), parse_accelerator("").error());

    EXPECT_TRUE(service.register_shortcut("CmdOrCtrl+Shift+M"));
    EXPECT_EQ(service.registered(), (std::vector{*parse_accelerator("Ctrl+Shift+M")}));
}

TEST_F(RecordingService, RecordsEveryCallInOrderAndRunsTheHookOutsideItsTable) {
    std::vector<std::size_t> table_sizes;
    service.on_call(
        [&](const std::string&) { table_sizes.push_back(service.registered().size()); });
    (void)service.register_shortcut("Alt+K");
    (void)service.register_shortcut("Alt+K");
    (void)service.unregister_shortcut("Alt+J");
    (void)service.unregister_shortcut("Alt+K");
    EXPECT_EQ(service.calls(), (std::vector<std::string>{"register Alt+K", "register Alt+K",
                                                         "unregister Alt+J", "unregister Alt+K"}));
    EXPECT_EQ(table_sizes, (std::vector<std::size_t>{0, 1, 1, 1}));
}

} // namespace
} // namespace nesk::shortcuts
