#include "app/command_line.h"

#include <string_view>

#include "app/single_instance.h"
#include "dbus/instance_name.h"
#include "hotkeys/hotkeys.h"
#include "shell/app.h"

namespace nesk::app {
namespace {

constexpr std::string_view show_option = "--show";

std::string window_name_list() {
    std::string list;
    for (auto name : hotkeys::window_names)
        list += (list.empty() ? "" : "|") + std::string(name);
    return list;
}

std::expected<std::optional<std::string>, std::string> checked_window(std::string_view name) {
    if (!hotkeys::action_of_window_name(name))
        return std::unexpected("--show takes one of " + window_name_list() + ", not \"" +
                               std::string(name) + "\"");
    return std::string(name);
}

} // namespace

std::expected<std::optional<std::string>, std::string> read_command_line(int argc,
                                                                         const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == show_option) {
            if (i + 1 >= argc) return std::unexpected("--show needs " + window_name_list());
            return checked_window(argv[i + 1]);
        }
        if (arg.starts_with(show_option) && arg.size() > show_option.size() &&
            arg[show_option.size()] == '=')
            return checked_window(arg.substr(show_option.size() + 1));
    }
    return std::optional<std::string>();
}

int show_in_running_program(const std::string& window) {
    auto data_dir = instance_data_dir();
    auto sent = data_dir ? dbus::send_instance_request(instance_identifier(), *data_dir, window,
                                                       activation_token_of_environment())
                         : std::unexpected(std::string("no data folder to find Nesk by"));
    if (sent) return 0;
    platform::diagnostic("nesk --show " + window + ": " + sent.error());
    return 1;
}

} // namespace nesk::app
