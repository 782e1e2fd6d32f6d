// What the core needs of the application shell: windows by label, events to every page, typed
// shared state, the data folder and exit. The GTK shell and the headless shell of nesk-invoke
// both implement it; nothing here includes a toolkit header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/state_registry.h"

namespace nesk::shell {

// An event of one window. Only a close request can be refused.
struct WindowEvent {
    enum class Kind { close_requested, focus_gained, focus_lost, other };
    Kind kind = Kind::other;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};
using WindowEventHandler = std::function<void(WindowEvent&)>;

// One native window. Each step is a request whose failure the callers ignore; all callers issue
// them on the event-loop thread.
class Window {
  public:
    virtual ~Window() = default;
    virtual void unminimize() = 0;
    virtual void show() = 0;
    virtual void set_focus() = 0;
    // The compositor's or window manager's token for the user's action that asked for this
    // window (a checked_activation_token): the next show or set_focus, whichever comes first,
    // hands it on, once, so that a desktop which keeps background programs from taking the focus
    // lets this window have it.
    virtual void set_activation_token(std::string token) = 0;
    // Centres the window on the monitor that holds it, keeping its size and stacking.
    virtual void center_on_monitor() = 0;
    virtual void hide() = 0;
    // Adds a handler that sees every later event of this window.
    virtual void on_event(WindowEventHandler handler) = 0;
};

// An RGBA image, four bytes a pixel, rows from the top.
struct Icon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};

struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
    // The compositor's token for the click, where the panel handed one over (a
    // checked_activation_token); empty for none.
    std::string activation_token;
};

struct TrayMenuItem {
    std::string id;
    std::string text;
};

class App;

struct TrayIconSpec {
    std::vector<TrayMenuItem> menu;
    // When false, the menu opens only with the right button.
    bool menu_on_left_click = true;
    std::string tooltip;
    std::optional<Icon> icon;
    std::function<void(App&, const TrayEvent&)> on_icon_event;
    std::function<void(App&, std::string_view item_id)> on_menu_event;
};

// The application handle that commands, hooks and the hotkey handler receive.
class App {
  public:
    virtual ~App() = default;
    // The window with this label, or none once it was closed (or never existed).
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    // Sends the event with a null payload to every page.
    virtual void emit(std::string_view event) = 0;
    // The per-user folder of this application's data, when the system names one.
    virtual std::optional<std::filesystem::path> app_data_dir() = 0;
    // Ends the process with this code after the shell's clean-up.
    virtual void exit(int code) = 0;
    // Ends the process after the shell's clean-up as this signal, left to its default action,
    // would have: whoever sent it sees a program that the signal ended.
    virtual void exit_by_signal(int signal);
    // Waits until every open page has taken the keys that reached its window, then asks each to
    // store what it holds unsaved, and runs `then` on the event-loop thread once all have
    // answered. Each wait ends early once no page has shown a sign of work (a call or a report)
    // for `limit`, and after a bound of the shell's in any case: a page that hangs must not keep
    // the program from ending. A shell without pages runs it at once.
    virtual void save_pages(std::chrono::milliseconds limit, std::function<void()> then);
    // Tells the user why the program ends, when there is a display in a window of its own that
    // waits to be closed; `line` goes to standard error as a fatal start-up failure's does, and
    // the process then ends with exit code 101.
    [[noreturn]] virtual void fail_to_start(const std::string& line, const std::string& shown);
    // Asks the user whether the program may end although `text` (what is not stored) will be
    // lost: true to end, false to try again. A shell that cannot ask answers true.
    virtual bool confirm_end_unstored(const std::string& text);
    virtual StateRegistry& states() = 0;
    // The definition's default window icon, when it has one.
    virtual std::optional<Icon> default_window_icon() = 0;
    // Creates the tray icon, which stays for the rest of the process.
    virtual std::expected<void, std::string> create_tray(TrayIconSpec spec) = 0;
};

// Ends the process now as the signal, left to its default action, would.
[[noreturn]] void end_as_signalled(int signal);

// The text as an activation token, or none for one that cannot be one: empty, longer than
// max_activation_token_size, or with a byte outside printable ASCII. A token comes from another
// process, so it reaches the toolkit only through this.
inline constexpr std::size_t max_activation_token_size = 1024;
std::optional<std::string> checked_activation_token(std::string_view text);

// unminimize, show, set focus.
void bring_to_front(Window& window);
// centre on its monitor, show, set focus.
void show_centered(Window& window);
void hide_window(Window& window);

} // namespace nesk::shell
