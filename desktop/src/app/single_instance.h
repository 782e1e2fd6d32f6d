// One program per data folder: the start that finds another program on its folder hands it the
// request and ends, so two programs never share one store and its hotkeys.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nesk::shell {
class App;
struct AppBuilder;
} // namespace nesk::shell

namespace nesk::app {

std::string_view instance_identifier();
// The folder of app.db, by which the running program is found; none when the system names none.
std::optional<std::filesystem::path> instance_data_dir();

// Takes the name for this start and has the shell answer requests once set-up is over. False
// when another program holds it: this start has then asked it to bring its main window forward,
// and ends with `exit_code`. Without a session bus the program runs unguarded.
bool claim_instance(shell::AppBuilder& builder, int& exit_code);

// The activation token that the desktop gave this start for the user's action
// (XDG_ACTIVATION_TOKEN under Wayland, else DESKTOP_STARTUP_ID of X11's startup notification),
// for the running program's present; empty when there is none. One that cannot be a token is
// dropped with a line on standard error.
std::string activation_token_of_environment();

} // namespace nesk::app
