// The application shell on GTK 3 and WebKitGTK: the definition's windows with their pages, the
// page calls, events to the pages, the tray icon and the exit of the process. The toolkit stays
// behind this header, so the run routine does not see it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/definition.h"
#include "shell/page_calls.h"

namespace nesk::shell {

using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Something that joins the application once the toolkit runs and the windows exist, before the
// set-up hook: the shortcut service takes the display there.
struct Plugin {
    std::string name;
    std::function<void(App&)> attach;
};

// A look into the pages from outside them, for test builds of the program: the program itself
// installs none. Each step may be issued from any thread; its answer comes on the event-loop
// thread, as JSON text or an error text.
class PageInspector {
  public:
    using Answer = std::function<void(std::expected<std::string, std::string>)>;
    virtual ~PageInspector() = default;
    // Runs `body` as the body of an async function in the main world of the window's page and
    // answers the JSON text of the value it settles to ("null" for undefined).
    virtual void evaluate(std::string_view label, std::string body, Answer done) = 0;
    // Writes the visible part of the window's page to a PNG file; answers "null".
    virtual void snapshot(std::string_view label, std::filesystem::path file, Answer done) = 0;
    // The events the window's page is subscribed to, as a JSON array of names.
    virtual void subscriptions(std::string_view label, Answer done) = 0;
};

// What the run routine collects before the shell runs.
struct AppBuilder {
    std::vector<Plugin> plugins;
    std::unique_ptr<StateRegistry> states = std::make_unique<StateRegistry>();
    SetupHook setup;
    CommandHandler invoke;
    // The commands that `invoke` may carry out on a thread of the shell's rather than on the
    // event loop; unset: none.
    std::function<bool(std::string_view)> off_loop;
    // Of those, the answer that `invoke` can give at once on the event loop, without waiting for
    // anything; none sends the call to the thread. Unset: every such call goes to the thread.
    CommandHandler invoke_if_free;
    // Handed the shell's page inspector once the windows exist, before the plugins; unset in the
    // program.
    std::function<void(PageInspector&)> inspect;
    // Called on the event-loop thread when SIGTERM, SIGINT or SIGHUP arrives, which then no
    // longer end the process by themselves; unset, they keep their default action.
    std::function<void(App&, int signal)> on_end_signal;
    // Called on the event-loop thread with each report a page makes of what it holds that the
    // store lacks (the page API's keepUnsaved); unset, reports are dropped.
    std::function<void(App&, std::string_view label, std::string report)> on_unsaved_report;
    // Called on the event-loop thread when a page's process ended on its own (it crashed or was
    // killed), before the shell loads the page again.
    std::function<void(App&, std::string_view label)> on_page_lost;
};

class GtkApp final : public App {
  public:
    GtkApp(AppBuilder builder, AppDefinition definition);
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    // Starts the toolkit and the event loop; at its start the windows are created, the plugins
    // attached and the set-up hook called. The process ends inside, with the code of exit();
    // an error comes back only when the toolkit cannot start.
    std::expected<void, std::string> run();

    std::shared_ptr<Window> get_window(std::string_view label) override;
    void emit(std::string_view event) override;
    std::optional<std::filesystem::path> app_data_dir() override;
    void exit(int code) override;
    void exit_by_signal(int signal) override;
    void save_pages(std::chrono::milliseconds limit, std::function<void()> then) override;
    [[noreturn]] void fail_to_start(const std::string& line, const std::string& shown) override;
    bool confirm_end_unstored(const std::string& text) override;
    StateRegistry& states() override { return *builder_.states; }
    std::optional<Icon> default_window_icon() override { return definition_.default_window_icon; }
    std::expected<void, std::string> create_tray(TrayIconSpec spec) override;

  private:
    struct Impl;

    void start();
    void watch_end_signals();

    AppBuilder builder_;
    AppDefinition definition_;
    std::unique_ptr<Impl> impl_;
};

} // namespace nesk::shell
