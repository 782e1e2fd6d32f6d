#include "app/setup.h"

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/open_store.h"
#include "app/settings.h"
#include "app/unsaved.h"
#include "shell/state_registry.h"
#include "store/store.h"

namespace nesk::app {
namespace {

// Long enough for a save of a big notes list on a loaded machine, short enough that a log-out
// is not held up by a page that hangs.
constexpr std::chrono::milliseconds page_save_limit{2000};

// The hooks hold the window weakly: a window the user closed is gone, not kept alive by them.
void hide_main_on_close(const std::weak_ptr<shell::Window>& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    event.prevent_close();
    if (auto main = window.lock()) shell::hide_window(*main);
}

void hide_on_focus_loss(const std::weak_ptr<shell::Window>& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::focus_lost) return;
    if (auto shown = window.lock()) shell::hide_window(*shown);
}

void attach_window_hooks(shell::App& app) {
    using Hook = void (*)(const std::weak_ptr<shell::Window>&, shell::WindowEvent&);
    const std::pair<std::string_view, Hook> hooks[] = {{"main", hide_main_on_close},
                                                       {"picker", hide_on_focus_loss},
                                                       {"adder", hide_on_focus_loss}};
    for (auto [label, hook] : hooks) {
        auto window = app.get_window(label);
        if (!window) continue;
        std::weak_ptr<shell::Window> handle = window;
        window->on_event([handle, hook](shell::WindowEvent& event) { hook(handle, event); });
    }
}

void start_hotkey_registration(shell::App& app, const hotkeys::Hotkeys& record) {
    try {
        std::thread([&app, record] { hotkeys::register_startup_hotkeys(app, record); }).detach();
    } catch (const std::system_error& error) {
        platform::fatal(std::string("failed to spawn thread: ") + error.what());
    }
}

} // namespace

void bring_main_to_front(shell::App& app, std::string activation_token) {
    auto main = app.get_window("main");
    if (!main) return;
    if (!activation_token.empty()) main->set_activation_token(std::move(activation_token));
    shell::bring_to_front(*main);
}

bool answer_instance_request(shell::App& app, std::string_view show,
                             std::string_view activation_token) {
    std::string token = shell::checked_activation_token(activation_token).value_or("");
    if (show.empty()) {
        bring_main_to_front(app, std::move(token));
        return true;
    }
    auto action = hotkeys::action_of_window_name(show);
    if (!action) return false;
    hotkeys::run_action(app, *action, std::move(token));
    return true;
}

hotkeys::Hotkeys hotkeys_from_settings(const json::Value& settings) {
    if (settings.is_object()) {
        auto member = settings.find("hotkeys");
        if (member != settings.end())
            if (auto record = hotkeys::hotkeys_from_value(*member)) return std::move(*record);
    }
    return hotkeys::default_hotkeys();
}

void tray_click_handler(shell::App& app, const shell::TrayEvent& event) {
    if (event.kind == shell::TrayEvent::Kind::click &&
        event.button == shell::TrayEvent::Button::left &&
        event.state == shell::TrayEvent::ButtonState::up)
        bring_main_to_front(app, event.activation_token);
}

void tray_menu_handler(shell::App& app, std::string_view item_id) {
    if (item_id == "show")
        bring_main_to_front(app);
    else if (item_id == "quit")
        save_then_quit(app);
}

namespace {

// What the pages could not store, the store takes now, or the recovery file; when neither can,
// the user is asked at Quit (they may free the disk and try again), and a signal's end says it
// on standard error, with nobody left to ask.
void store_unsaved_then(shell::App& app, bool may_ask, const std::function<void()>& end) {
    while (auto lost = store_unsaved_at_end(app)) {
        platform::diagnostic(*lost);
        if (!may_ask || app.confirm_end_unstored(*lost)) break;
    }
    end();
}

} // namespace

void save_then_quit(shell::App& app) {
    app.save_pages(page_save_limit,
                   [&app] { store_unsaved_then(app, true, [&app] { app.exit(0); }); });
}

void save_then_end_by_signal(shell::App& app, int signal) {
    app.save_pages(page_save_limit, [&app, signal] {
        store_unsaved_then(app, false, [&app, signal] { app.exit_by_signal(signal); });
    });
}

void keep_unsaved_report(shell::App& app, std::string_view label, std::string report) {
    // Only the main page holds edits that have not reached the store.
    if (label != "main") return;
    if (auto unsaved = app.states().try_get<UnsavedEdits>(); unsaved && !unsaved->take(report))
        platform::diagnostic("a report of unsaved edits that does not read was dropped");
}

void store_what_a_lost_page_held(shell::App& app, std::string_view label) {
    if (label != "main") return;
    auto unsaved = app.states().try_get<UnsavedEdits>();
    auto state = app.states().try_get<AppState>();
    if (unsaved && state) unsaved->store(*state);
}

std::expected<void, std::string> setup_hook(shell::App& app) {
    store::Database db = init_database(app);
    hotkeys::Hotkeys record = hotkeys_from_settings(load_settings(db.get()));
    // A second registration keeps the first state and drops this one with its connection.
    app.states().manage(std::make_shared<AppState>(std::move(db)));
    app.states().manage(std::make_shared<UnsavedEdits>());
    start_hotkey_registration(app, record);

    shell::TrayIconSpec tray;
    tray.menu = {{"show", "Show"}, {"quit", "Quit"}};
    tray.menu_on_left_click = false;
    tray.tooltip = "Nesk";
    tray.icon = app.default_window_icon();
    tray.on_icon_event = tray_click_handler;
    tray.on_menu_event = tray_menu_handler;
    if (auto created = app.create_tray(std::move(tray)); !created) return created;

    attach_window_hooks(app);
    return {};
}

} // namespace nesk::app
