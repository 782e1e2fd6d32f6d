#include <filesystem>
#include <optional>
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

// The file an editor is asked to open, when neither it nor, for a reference with a line
// ("notes.txt:12"), the part before that line names anything; none when it does.
std::optional<std::string> missing_file(const std::string& file) {
    std::error_code error;
    if (std::filesystem::exists(file, error)) return std::nullopt;
    const auto colon = file.rfind(':');
    const bool with_line = colon != std::string::npos && colon > 0 && colon + 1 < file.size() &&
                           file.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    if (!with_line) return file;
    std::string named = file.substr(0, colon);
    if (std::filesystem::exists(named, error)) return std::nullopt;
    return named;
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
// characters such as & | < > ^ % in it. What fails is named: the program, or the file, which the
// page shows after "Could not open file: ".
Status open_in_editor(const std::string& editor_cmd, const std::string& file) {
    auto argv = platform::split_white_space(editor_cmd);
    if (argv.empty()) return std::unexpected("empty editor command");
    const std::string program = "the editor command \"" + argv.front() + "\"";
    if (!platform::find_program(argv.front())) return std::unexpected(program + " was not found");
    if (auto missing = missing_file(file))
        return std::unexpected("the file \"" + *missing + "\" does not exist");
    argv.push_back(file);
    auto started = platform::spawn_detached(argv);
    if (!started) return std::unexpected(program + " could not be started: " + started.error());
    return {};
}

void update_hotkeys(shell::App& app, const hotkeys::Hotkeys& hotkeys) {
    hotkeys::apply_hotkeys(app, hotkeys);
}

} // namespace nesk::app
