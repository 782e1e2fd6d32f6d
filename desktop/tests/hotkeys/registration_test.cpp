#include "hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bounded_wait.h"
#include "shell/app.h"
#include "shortcuts/recording_service.h"

namespace nesk::hotkeys {
namespace {

using testing_support::finishes;

// Every window step and event becomes one line: "picker show", "event picker-shown".
class EffectLog {
  public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FakeWindow : public shell::Window {
  public:
    FakeWindow(std::string label, EffectLog& log) : label_(std::move(label)), log_(log) {}
    void unminimize() override { step("unminimize"); }
    void show() override { step("show"); }
    void set_focus() override { step("set_focus"); }
    void set_activation_token(std::string) override {}
    void center_on_monitor() override { step("center_on_monitor"); }
    void hide() override { step("hide"); }
    void on_event(shell::WindowEventHandler) override {}

  private:
    void step(const char* name) { log_.add(label_ + " " + name); }
    std::string label_;
    EffectLog& log_;
};

class FakeApp : public shell::App {
  public:
    FakeApp() {
        for (const char* label : {"main", "picker", "adder"})
            windows_[label] = std::make_shared<FakeWindow>(label, log);
    }
    std::shared_ptr<shell::Window> get_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        return found == windows_.end() ? nullptr : found->second;
    }
    void emit(std::string_view event) override { log.add("event " + std::string(event)); }
    std::optional<std::filesystem::path> app_data_dir() override { return std::nullopt; }
    void exit(int) override {}
    shell::StateRegistry& states() override { return states_; }
    std::optional<shell::Icon> default_window_icon() override { return std::nullopt; }
    std::expected<void, std::string> create_tray(shell::TrayIconSpec) override { return {}; }

    void close(std::string_view label) {
        std::lock_guard lock(mutex_);
        windows_.erase(windows_.find(label));
    }

    EffectLog log;

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    shell::StateRegistry states_;
};

Hotkeys with(std::array<const char*, hotkey_count> texts) {
    Hotkeys hotkeys;
    std::ranges::copy(texts, hotkeys.fields.begin());
    return hotkeys;
}

using Slots = std::array<std::string, hotkey_count>;
using Lines = std::vector<std::string>;

const Slots default_slots = {"CmdOrCtrl+Shift+N", "CmdOrCtrl+Shift+Space", "CmdOrCtrl+Shift+A",
                             "CmdOrCtrl+Shift+M"};
const Lines main_shown = {"main unminimize", "main show", "main set_focus"};
const Lines picker_shown = {"picker center_on_monitor", "picker show", "picker set_focus"};
const Lines adder_shown = {"adder center_on_monitor", "adder show", "adder set_focus"};

Lines then(Lines steps, const std::string& event) {
    steps.push_back("event " + event);
    return steps;
}

class Registration : public testing::Test {
  protected:
    Registration() {
        manage_shortcut_service(app.states(), service);
        manage_registered_shortcuts(app.states());
    }

    Slots slots() {
        auto registered = registered_shortcuts_state(app);
        std::lock_guard lock(registered->mutex);
        return registered->slots;
    }

    std::string apply_capturing_stderr(const Hotkeys& hotkeys) {
        testing::internal::CaptureStderr();
        apply_hotkeys(app, hotkeys);
        return testing::internal::GetCapturedStderr();
    }

    Lines calls_since(std::size_t first) {
        auto calls = service->calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()};
    }

    FakeApp app;
    std::shared_ptr<shortcuts::RecordingShortcutService> service =
        std::make_shared<shortcuts::RecordingShortcutService>(on_global_shortcut);
};

struct RunCase {
    std::string name;
    Lines held_elsewhere;
    std::vector<Hotkeys> runs;
    // What the last run does and leaves behind.
    Lines calls;
    std::string diagnostics;
    Slots slots;
    // A press after the runs, and its effects.
    std::string press;
    Lines effects;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationRuns : public Registration, public testing::WithParamInterface<RunCase> {};

TEST_P(RegistrationRuns, RegisterInOrderAndKeepTheSlotsOfWhatSucceeded) {
    const auto& c = GetParam();
    for (const auto& text : c.held_elsewhere)
        service->hold_elsewhere(text);
    for (std::size_t i = 0; i + 1 < c.runs.size(); ++i)
        apply_hotkeys(app, c.runs[i]);
    auto before = service->calls().size();
    EXPECT_EQ(apply_capturing_stderr(c.runs.back()), c.diagnostics);
    EXPECT_EQ(calls_since(before), c.calls);
    EXPECT_EQ(slots(), c.slots);

    EXPECT_EQ(service->press(app, c.press), !c.effects.empty());
    EXPECT_EQ(app.log.take(), c.effects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationRuns,
    testing::Values(
        RunCase{"defaults",
                {},
                {default_hotkeys()},
                {"register CmdOrCtrl+Shift+N", "register CmdOrCtrl+Shift+Space",
                 "register CmdOrCtrl+Shift+A", "register CmdOrCtrl+Shift+M"},
                "",
                default_slots,
                "Ctrl+Shift+Space",
                then(picker_shown, "picker-shown")},
        RunCase{
            "swapInOneRun",
            {},
            {default_hotkeys(), with({"CommandOrControl+Shift+Space", "CommandOrControl+Shift+N",
                                      "CommandOrControl+Shift+A", "CommandOrControl+Shift+M"})},
            {"unregister CmdOrCtrl+Shift+N", "unregister CmdOrCtrl+Shift+Space",
             "unregister CmdOrCtrl+Shift+A", "unregister CmdOrCtrl+Shift+M",
             "register CmdOrCtrl+Shift+Space", "register CmdOrCtrl+Shift+N",
             "register CmdOrCtrl+Shift+A", "register CmdOrCtrl+Shift+M"},
            "",
            {"CmdOrCtrl+Shift+Space", "CmdOrCtrl+Shift+N", "CmdOrCtrl+Shift+A",
             "CmdOrCtrl+Shift+M"},
            "Ctrl+Shift+N",
            then(picker_shown, "picker-shown")},
        RunCase{"sameShortcutTwice",
                {},
                {with({"Control+Shift+K", "CommandOrControl+Shift+K", "CommandOrControl+Shift+A",
                       "CommandOrControl+Shift+M"})},
                {"register Ctrl+Shift+K", "register CmdOrCtrl+Shift+K",
                 "register CmdOrCtrl+Shift+A", "register CmdOrCtrl+Shift+M"},
                "Failed to register showPicker: CmdOrCtrl+Shift+K is already registered\n",
                {"Ctrl+Shift+K", "", "CmdOrCtrl+Shift+A", "CmdOrCtrl+Shift+M"},
                "Ctrl+Shift+K",
                then(main_shown, "focus-add-input")},
        RunCase{"emptyTextIsNoHotkey",
                {},
                {with({"CommandOrControl+Shift+N", "CommandOrControl+Shift+Space", "",
                       "CommandOrControl+Shift+M"})},
                {"register CmdOrCtrl+Shift+N", "register CmdOrCtrl+Shift+Space",
                 "register CmdOrCtrl+Shift+M"},
                "",
                {"CmdOrCtrl+Shift+N", "CmdOrCtrl+Shift+Space", "", "CmdOrCtrl+Shift+M"},
                "Ctrl+Shift+M",
                then(main_shown, "focus-notes")},
        // The record the settings recorder sends while it listens: every grab is given up, and
        // the shortcuts no longer reach the program.
        RunCase{"emptyRecordReleasesEveryGrab",
                {},
                {default_hotkeys(), with({"", "", "", ""})},
                {"unregister CmdOrCtrl+Shift+N", "unregister CmdOrCtrl+Shift+Space",
                 "unregister CmdOrCtrl+Shift+A", "unregister CmdOrCtrl+Shift+M"},
                "",
                {"", "", "", ""},
                "Ctrl+Shift+Space",
                {}},
        RunCase{"heldByAnotherApplication",
                {"Ctrl+Shift+Space"},
                {default_hotkeys()},
                {"register CmdOrCtrl+Shift+N", "register CmdOrCtrl+Shift+Space",
                 "register CmdOrCtrl+Shift+A", "register CmdOrCtrl+Shift+M"},
                "Failed to register showPicker: CmdOrCtrl+Shift+Space is already taken by "
                "another application\n",
                {"CmdOrCtrl+Shift+N", "", "CmdOrCtrl+Shift+A", "CmdOrCtrl+Shift+M"},
                "Ctrl+Shift+A",
                then(adder_shown, "adder-shown")},
        // The old text of a failed action was unregistered; were it kept in the slot, the press
        // of the shortcut that picker took over would still bring up the main window.
        RunCase{"failedSlotIsEmptied",
                {"Alt+Z"},
                {with({"Alt+X", "Alt+Y", "Alt+A", "Alt+M"}),
                 with({"Alt+Z", "Alt+X", "Alt+A", "Alt+M"})},
                {"unregister Alt+X", "unregister Alt+Y", "unregister Alt+A", "unregister Alt+M",
                 "register Alt+Z", "register Alt+X", "register Alt+A", "register Alt+M"},
                "Failed to register showMain: Alt+Z is already taken by another application\n",
                {"", "Alt+X", "Alt+A", "Alt+M"},
                "Alt+X",
                then(picker_shown, "picker-shown")},
        // Accelerator text comes from the settings and from pages: a line feed in it must not
        // start a line of its own, nor a NUL end one.
        RunCase{"controlCharactersAreEscaped",
                {},
                {Hotkeys{{"Alt+N\nFailed to register showNotes: forged", std::string("Alt+\0P", 6),
                          "Alt+A", "Alt+M"}}},
                {"register Alt+N\nFailed to register showNotes: forged",
                 "register " + std::string("Alt+\0P", 6), "register Alt+A", "register Alt+M"},
                "Failed to register showMain: invalid accelerator \"Alt+N\\nFailed to register "
                "showNotes: forged\": unknown key `N\\nFailed to register showNotes: forged`\n"
                "Failed to register showPicker: invalid accelerator \"Alt+\\0P\": unknown key "
                "`\\0P`\n",
                {"", "", "Alt+A", "Alt+M"},
                "Alt+A",
                then(adder_shown, "adder-shown")}),
    [](const auto& info) { return info.param.name; });

TEST_F(Registration, EachDefaultPressShowsItsWindowAndSendsItsEventEveryTime) {
    apply_hotkeys(app, default_hotkeys());
    const std::vector<std::pair<std::string, Lines>> presses = {
        {"Ctrl+Shift+N", then(main_shown, "focus-add-input")},
        {"Ctrl+Shift+Space", then(picker_shown, "picker-shown")},
        {"Ctrl+Shift+A", then(adder_shown, "adder-shown")},
        {"Ctrl+Shift+M", then(main_shown, "focus-notes")},
    };
    for (const auto& [press, effects] : presses) {
        for (int time = 0; time < 2; ++time) {
            EXPECT_TRUE(service->press(app, press));
            EXPECT_EQ(app.log.take(), effects) << press;
        }
    }
}

TEST_F(Registration, ReleaseDoesNothingAndTakesNoLock) {
    apply_hotkeys(app, default_hotkeys());
    auto registered = registered_shortcuts_state(app);
    {
        std::lock_guard held(registered->mutex);
        finishes("a release while RegisteredShortcuts is held",
                 [&] { EXPECT_TRUE(service->release(app, "Ctrl+Shift+N")); });
    }
    EXPECT_TRUE(app.log.take().empty());
}

TEST_F(Registration, PressForAClosedWindowHasNoEffect) {
    apply_hotkeys(app, default_hotkeys());
    app.close("adder");
    EXPECT_TRUE(service->press(app, "Ctrl+Shift+A"));
    EXPECT_TRUE(app.log.take().empty());
    EXPECT_TRUE(service->press(app, "Ctrl+Shift+Space"));
    EXPECT_EQ(app.log.take(), then(picker_shown, "picker-shown"));
}

TEST_F(Registration, ShortcutInNoSlotHasNoEffect) {
    apply_hotkeys(app, default_hotkeys());
    on_global_shortcut(app, *shortcuts::parse_accelerator("Ctrl+Alt+N"),
                       shortcuts::ShortcutState::pressed);
    EXPECT_TRUE(app.log.take().empty());
}

// The service calls the handler under its table lock and the handler takes RegisteredShortcuts,
// so a press during a run completes only if the run holds RegisteredShortcuts across no call.
TEST_F(Registration, PressDuringARunIsServedFromTheSlotsAsTheyStand) {
    apply_hotkeys(app, default_hotkeys());
    std::vector<bool> delivered;
    auto registered = registered_shortcuts_state(app);
    service->on_call([&](const std::string& call) {
        if (call != "register CmdOrCtrl+Shift+Space") return;
        finishes("two presses during a registration", [&] {
            // Fails here rather than waiting in the press below.
            std::unique_lock probe(registered->mutex, std::try_to_lock);
            if (!probe.owns_lock()) {
                ADD_FAILURE() << "RegisteredShortcuts is held across " << call;
                return;
            }
            probe.unlock();
            delivered.push_back(service->press(app, "Ctrl+Shift+N"));
            delivered.push_back(service->press(app, "Ctrl+Shift+M"));
        });
    });
    apply_hotkeys(app, default_hotkeys());
    // showMain is registered again by then; showNotes is not yet.
    EXPECT_EQ(delivered, (std::vector{true, false}));
    EXPECT_EQ(app.log.take(), then(main_shown, "focus-add-input"));
    EXPECT_EQ(slots(), default_slots);
}

TEST_F(Registration, RunAskedForDuringARunIsTakenOverWithoutWaiting) {
    std::latch entered(1), go(1);
    std::atomic<bool> first = true;
    service->on_call([&](const std::string&) {
        if (!first.exchange(false)) return;
        entered.count_down();
        go.wait();
    });
    std::thread startup([&] { register_startup_hotkeys(app, default_hotkeys()); });
    finishes("the start-up run's first call", [&] { entered.wait(); });
    finishes("a run asked for while the start-up run waits", [&] {
        apply_hotkeys(app, with({"Alt+1", "Alt+2", "Alt+3", "Alt+4"}));
    });
    EXPECT_EQ(service->calls(), Lines{"register CmdOrCtrl+Shift+N"});
    go.count_down();
    finishes("the start-up run to take over the record", [&] { startup.join(); });

    EXPECT_EQ(calls_since(4),
              (Lines{"unregister CmdOrCtrl+Shift+N", "unregister CmdOrCtrl+Shift+Space",
                     "unregister CmdOrCtrl+Shift+A", "unregister CmdOrCtrl+Shift+M",
                     "register Alt+1", "register Alt+2", "register Alt+3", "register Alt+4"}));
    EXPECT_EQ(slots(), (Slots{"Alt+1", "Alt+2", "Alt+3", "Alt+4"}));
}

TEST_F(Registration, StartupRunYieldsToARecordAskedForBeforeIt) {
    apply_hotkeys(app, with({"Alt+1", "Alt+2", "Alt+3", "Alt+4"}));
    register_startup_hotkeys(app, default_hotkeys());
    EXPECT_EQ(service->calls().size(), 4u);
    EXPECT_EQ(slots(), (Slots{"Alt+1", "Alt+2", "Alt+3", "Alt+4"}));
}

TEST_F(Registration, RunsAndPressesFromTwoThreadsFinish) {
    finishes("30 runs beside 300 presses", [&] {
        std::thread presser([&] {
            for (int i = 0; i < 300; ++i)
                (void)service->press(app, i % 2 ? "Ctrl+Shift+N" : "Alt+1");
        });
        for (int run = 0; run < 30; ++run)
            apply_hotkeys(app,
                          run % 2 ? default_hotkeys() : with({"Alt+1", "Alt+2", "Alt+3", "Alt+4"}));
        presser.join();
    });
    EXPECT_EQ(slots(), default_slots);
}

// A session without system-wide shortcuts (Wayland without the portal), whose service has
// written its one line when it found none.
class NoShortcutService : public shortcuts::RecordingShortcutService {
  public:
    using RecordingShortcutService::RecordingShortcutService;
    bool serves() const override { return false; }
};

TEST(RegistrationWithoutAService, WritesNoLineOfItsOwnAndMatchesNothing) {
    FakeApp app;
    auto service = std::make_shared<NoShortcutService>(on_global_shortcut);
    manage_shortcut_service(app.states(), service);
    manage_registered_shortcuts(app.states());
    testing::internal::CaptureStderr();
    apply_hotkeys(app, default_hotkeys());
    apply_hotkeys(app, with({"Alt+K", "", "Ctrl+X", "not an accelerator"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(service->calls(), Lines{});
    auto registered = registered_shortcuts_state(app);
    std::lock_guard lock(registered->mutex);
    EXPECT_EQ(registered->slots, Slots{});
}

TEST(HotkeysState, MissingOrRepeatedStateEndsTheProgramNamingIt) {
    FakeApp bare;
    EXPECT_EXIT(registered_shortcuts_state(bare), testing::ExitedWithCode(101),
                "state not registered: nesk_desktop_lib::RegisteredShortcuts");
    EXPECT_EXIT(apply_hotkeys(bare, default_hotkeys()), testing::ExitedWithCode(101),
                "state not registered: global-shortcut service");
    manage_registered_shortcuts(bare.states());
    EXPECT_EXIT(manage_registered_shortcuts(bare.states()), testing::ExitedWithCode(101),
                "state already registered: nesk_desktop_lib::RegisteredShortcuts");
}

} // namespace
} // namespace nesk::hotkeys
