#include "shortcuts/x11_service.h"

// Before any X header: X's None and Bool macros break GoogleTest's own names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../bounded_wait.h"
#include "shell/app.h"
#include "x_session.h"

namespace nesk::shortcuts {
namespace {

using testing::iterate_until;
using testing::OtherClient;
using testing::run_xdotool;
using testing::XvfbServer;

// One Xvfb and one GTK for the whole test program: GTK can be initialised once per process.
class XSession : public ::testing::Environment {
  public:
    static const std::string& display_name() { return server_->display_name(); }

    void SetUp() override {
        auto server = XvfbServer::start();
        ASSERT_TRUE(server.has_value()) << server.error();
        server_.emplace(std::move(*server));
        setenv("DISPLAY", server_->display_name().c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }

    void TearDown() override {
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_close(display);
        server_.reset();
    }

  private:
    static inline std::optional<XvfbServer> server_;
};

[[maybe_unused]] const auto* const session =
    ::testing::AddGlobalTestEnvironment(std::make_unique<XSession>().release());

// The service needs an application handle to pass on; nothing here uses its windows.
class NoWindowsApp : public shell::App {
  public:
    std::shared_ptr<shell::Window> get_window(std::string_view) override { return nullptr; }
    void emit(std::string_view) override {}
    std::optional<std::filesystem::path> app_data_dir() override { return {}; }
    void exit(int) override {}
    shell::StateRegistry& states() override { return states_; }
    std::optional<shell::Icon> default_window_icon() override { return {}; }
    std::expected<void, std::string> create_tray(shell::TrayIconSpec) override { return {}; }

  private:
    shell::StateRegistry states_;
};

struct Delivery {
    Shortcut shortcut;
    ShortcutState state;
    bool on_loop_thread;
    bool operator==(const Delivery&) const = default;
};

constexpr unsigned int ctrl_shift = ControlMask | ShiftMask;
const Shortcut ctrl_shift_k{modifier_ctrl | modifier_shift, "K"};
const Shortcut ctrl_shift_l{modifier_ctrl | modifier_shift, "L"};

class X11ShortcutServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(other.connected());
        service.attach(app);
        key_k = other.keycode_of("k");
    }

    void TearDown() override { other.set_locks(false, false); }

    // Every grab of the key that Caps Lock and Num Lock can turn the combination into.
    std::vector<unsigned int> lock_variants(unsigned int modifiers) {
        const unsigned int num_lock = other.num_lock_mask();
        return {modifiers, modifiers | LockMask, modifiers | num_lock,
                modifiers | LockMask | num_lock};
    }

    int variants_held_by_us(unsigned int keycode, unsigned int modifiers) {
        int held = 0;
        for (unsigned int variant : lock_variants(modifiers)) {
            if (!other.key_is_free(keycode, variant)) ++held;
        }
        return held;
    }

    // Sends the strokes and waits until the handler has seen this many deliveries.
    void press(const std::vector<std::string>& strokes, std::size_t expected_deliveries) {
        std::vector<std::string> arguments{"key"};
        arguments.insert(arguments.end(), strokes.begin(), strokes.end());
        ASSERT_TRUE(run_xdotool(arguments));
        EXPECT_TRUE(iterate_until([&] { return deliveries.size() >= expected_deliveries; }));
    }

    const std::thread::id loop_thread = std::this_thread::get_id();
    std::vector<Delivery> deliveries;
    NoWindowsApp app;
    X11ShortcutService service{
        [this](shell::App&, const Shortcut& shortcut, ShortcutState state, std::string_view) {
            deliveries.push_back({shortcut, state, std::this_thread::get_id() == loop_thread});
        }};
    OtherClient other{XSession::display_name()};
    unsigned int key_k = 0;
};

TEST_F(X11ShortcutServiceTest, RegisterGrabsEveryLockVariantAndUnregisterFreesThem) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+K").has_value());
        EXPECT_EQ(variants_held_by_us(key_k, ctrl_shift), 4);
        EXPECT_TRUE(other.key_is_free(key_k, ControlMask)) << "only the exact combination";

        ASSERT_TRUE(service.unregister_shortcut("Ctrl+Shift+K").has_value());
        EXPECT_EQ(variants_held_by_us(key_k, ctrl_shift), 0);
    }
    EXPECT_EQ(service.unregister_shortcut("Ctrl+Shift+K").error(),
              "Ctrl+Shift+K is not registered");
}

TEST_F(X11ShortcutServiceTest, ASecondRegistrationOfTheSameShortcutFails) {
    struct Case {
        const char* first;
        const char* second;
    };
    // Equal shortcuts, whatever words name them, and different keys on one physical key.
    const Case cases[] = {
        {"Ctrl+Shift+K", "Ctrl+Shift+K"},
        {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
        {"Ctrl+Shift+K", "Shift+Ctrl+K"},
        {"Ctrl+Plus", "Ctrl+="},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        ASSERT_TRUE(service.register_shortcut(first).has_value());
        EXPECT_EQ(service.register_shortcut(second).error(),
                  std::string(second) + " is already registered");
        ASSERT_TRUE(service.unregister_shortcut(first).has_value());
        EXPECT_TRUE(service.register_shortcut(second).has_value()) << "the key is free again";
        ASSERT_TRUE(service.unregister_shortcut(second).has_value());
    }
}

TEST_F(X11ShortcutServiceTest, AShortcutTakenByAnotherProgramIsRefusedAndLeavesNoGrab) {
    for (unsigned int taken : lock_variants(ctrl_shift)) {
        SCOPED_TRACE("other program holds modifiers " + std::to_string(taken));
        ASSERT_TRUE(other.grab_key(key_k, taken));
        EXPECT_EQ(service.register_shortcut("Ctrl+Shift+K").error(),
                  "Ctrl+Shift+K is already taken by another program");
        other.ungrab_key(key_k, taken);
        EXPECT_EQ(variants_held_by_us(key_k, ctrl_shift), 0);
        EXPECT_EQ(service.unregister_shortcut("Ctrl+Shift+K").error(),
                  "Ctrl+Shift+K is not registered");
    }
    EXPECT_TRUE(service.register_shortcut("Ctrl+Shift+K").has_value());
}

TEST_F(X11ShortcutServiceTest, RegistrationFromAnotherThreadIsCarriedOutByTheLoop) {
    auto on_worker = [&](auto operation) {
        std::optional<std::expected<void, std::string>> result;
        bool finished = false;
        std::mutex mutex;
        std::thread worker([&] {
            auto outcome = operation();
            const std::lock_guard lock(mutex);
            result = std::move(outcome);
            finished = true;
            g_main_context_wakeup(nullptr);
        });
        const bool answered = iterate_until(
            [&] {
                const std::lock_guard lock(mutex);
                return finished;
            },
            nesk::testing_support::patience);
        if (!answered) nesk::testing_support::give_up_waiting_for("the loop to answer a call");
        worker.join();
        return *result;
    };

    EXPECT_TRUE(on_worker([&] { return service.register_shortcut("Ctrl+Shift+K"); }).has_value());
    EXPECT_EQ(variants_held_by_us(key_k, ctrl_shift), 4);
    EXPECT_EQ(on_worker([&] { return service.register_shortcut("Ctrl+Shift+K"); }).error(),
              "Ctrl+Shift+K is already registered");
    EXPECT_TRUE(on_worker([&] { return service.unregister_shortcut("Ctrl+Shift+K"); }).has_value());
    EXPECT_EQ(variants_held_by_us(key_k, ctrl_shift), 0);
}

struct LockState {
    const char* name;
    bool caps_lock;
    bool num_lock;
};

void PrintTo(const LockState& state, std::ostream* out) {
    *out << state.name;
}

class KeyStrokeTest : public X11ShortcutServiceTest,
                      public ::testing::WithParamInterface<LockState> {};

TEST_P(KeyStrokeTest, PressAndReleaseReachTheHandlerOnTheLoopThread) {
    other.set_locks(GetParam().caps_lock, GetParam().num_lock);
    ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+K").has_value());
    // A combination that is not ours goes first and must not show up.
    press({"ctrl+shift+j", "ctrl+k", "ctrl+shift+k"}, 2);
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{ctrl_shift_k, ShortcutState::pressed, true},
                                                 {ctrl_shift_k, ShortcutState::released, true}}));
}

INSTANTIATE_TEST_SUITE_P(LockKeys, KeyStrokeTest,
                         ::testing::Values(LockState{"none", false, false},
                                           LockState{"NumLock", false, true},
                                           LockState{"CapsLock", true, false},
                                           LockState{"both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11ShortcutServiceTest, AnUnregisteredShortcutNoLongerReachesTheHandler) {
    ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+K").has_value());
    ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+L").has_value());
    ASSERT_TRUE(service.unregister_shortcut("Ctrl+Shift+K").has_value());
    press({"ctrl+shift+k", "ctrl+shift+l"}, 2);
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{ctrl_shift_l, ShortcutState::pressed, true},
                                                 {ctrl_shift_l, ShortcutState::released, true}}));
}

// The settings page writes Ctrl+Shift+= as the plus key it gives, itself after the last "+".
TEST_F(X11ShortcutServiceTest, ThePlusKeyWrittenAsItselfIsTheKeyThatGivesPlus) {
    ASSERT_TRUE(service.register_shortcut("CmdOrCtrl+Shift++").has_value());
    press({"ctrl+shift+equal"}, 2);
    const Shortcut ctrl_shift_plus{modifier_ctrl | modifier_shift, "Plus"};
    EXPECT_EQ(deliveries,
              (std::vector<Delivery>{{ctrl_shift_plus, ShortcutState::pressed, true},
                                     {ctrl_shift_plus, ShortcutState::released, true}}));
    EXPECT_EQ(service.register_shortcut("Ctrl+Shift+Plus").error(),
              "Ctrl+Shift+Plus is already registered");
    ASSERT_TRUE(service.unregister_shortcut("CmdOrCtrl+Shift++").has_value());
}

TEST_F(X11ShortcutServiceTest, HoldingTheKeysDownIsOnePress) {
    // Auto-repeat after 10 ms, every 10 ms, while the strokes below hold the key for 200 ms.
    const auto repeat = other.auto_repeat_every(std::chrono::milliseconds(10));
    ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+K").has_value());
    ASSERT_TRUE(run_xdotool(
        {"keydown", "ctrl+shift+k", "sleep", "0.2", "keyup", "k", "keyup", "shift+ctrl"}));
    press({"ctrl+shift+k"}, 4);
    const Delivery pressed{ctrl_shift_k, ShortcutState::pressed, true};
    const Delivery released{ctrl_shift_k, ShortcutState::released, true};
    EXPECT_EQ(deliveries, (std::vector<Delivery>{pressed, released, pressed, released}));
}

TEST_F(X11ShortcutServiceTest, TextsThatNameNoShortcutAreRefused) {
    struct Case {
        const char* text;
        std::optional<std::string> error; // none: whatever the parser says
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"Ctrl+Shift+", std::nullopt},
        {"Ctrl+Shift+NoSuchKey", std::nullopt},
        {"Ctrl+Shift+K+L", std::nullopt},
        {"Ctrl+F24", "no key on this keyboard for Ctrl+F24"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        const auto registered = service.register_shortcut(text);
        ASSERT_FALSE(registered.has_value());
        if (error) {
            EXPECT_EQ(registered.error(), *error);
        } else {
            EXPECT_EQ(registered.error(), parse_accelerator(text).error());
        }
        EXPECT_FALSE(service.unregister_shortcut(text).has_value());
    }
}

} // namespace
} // namespace nesk::shortcuts
