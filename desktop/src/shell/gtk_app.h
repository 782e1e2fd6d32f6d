// The application shell on GTK 3 and WebKitGTK: the definition's windows with their pages, the
// page calls, events to the pages, the tray icon and the exit of the process. The toolkit stays
// behind this header, so the run routine does not see it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/definition.h"
#include "shell/gtk_page_calls.h"

namespace nesk::shell {

using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Something that joins the application once the toolkit runs and the windows exist, before the
// set-up hook: the shortcut service takes the display there.
struct Plugin {
    std::string name;
    std::function<void(App&)> attach;
};

// What the run routine collects before the shell runs.
struct AppBuilder {
    std::vector<Plugin> plugins;
    std::unique_ptr<StateRegistry> states = std::make_unique<StateRegistry>();
    SetupHook setup;
    CommandHandler invoke;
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
    StateRegistry& states() override { return *builder_.states; }
    std::optional<Icon> default_window_icon() override { return definition_.default_window_icon; }
    std::expected<void, std::string> create_tray(TrayIconSpec spec) override;

  private:
    struct Impl;

    void start();

    AppBuilder builder_;
    AppDefinition definition_;
    std::unique_ptr<Impl> impl_;
};

} // namespace nesk::shell
