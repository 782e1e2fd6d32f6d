#include <string>
#include <vector>

#include "app/commands.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace nesk::app {
namespace {

void hide_if_present(shell::App& app, std::string_view label) {
    if (auto window = app.get_window(label)) shell::hide_window(*window);
}

} // namespace

void hide_picker(shell::App& app) {
    hide_if_present(app, "picker");
}

void hide_adder(shell::App& app) {
    hide_if_present(app, "adder");
}

void refresh_main(shell::App& app) {
    if (app.get_window("main")) app.emit("refresh");
}

json::Value list_dir(const std::string& path) {
    json::Value entries = json::Value::array();
    for (auto& entry : platform::sorted_dir_entries(platform::list_directory(path)))
        entries.push_back({{"is_dir", entry.is_dir}, {"name", std::move(entry.name)}});
    return entries;
}

Status open_url(const std::string& url) {
    return platform::open_url(url);
}

// The editor is started directly, with `file` as its own last argument, so no shell ever reads
// characters such as & | < > ^ % in it. A launch that fails names the editor command's program,
// since the system's own text ("No such file or directory") reads as if the file were missing.
// The file itself is not looked at: an editor opens a new file under a name that does not exist.
Status open_in_editor(const std::string& editor_cmd, const std::string& file) {
    auto argv = platform::split_white_space(editor_cmd);
    if (argv.empty()) return std::unexpected("empty editor command");
    const std::string program = "the editor command \"" + argv.front() + "\"";
    if (!platform::find_program(argv.front())) return std::unexpected(program + " was not found");
    argv.push_back(file);
    auto started = platform::spawn_detached(argv);
    if (!started) return std::unexpected(program + " could not be started: " + started.error());
    return {};
}

void update_hotkeys(shell::App& app, const hotkeys::Hotkeys& hotkeys) {
    hotkeys::apply_hotkeys(app, hotkeys);
}

} // namespace nesk::app
