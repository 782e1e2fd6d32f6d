#include <cstdint>
#include <vector>

#include "app/commands.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace nesk::app {
namespace {

void hide_if_present(shell::App& app, std::string_view label) {
    if (auto window = app.get_window(label)) shell::hide_window(*window);
}

// One code point from valid UTF-8 (JSON text always is); advances `at`.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size()) length = 1;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        point = (point << 6) | (byte(at + i) & 0x3F);
    at += length;
    return point;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t point_start = at;
        bool blank = is_white_space(next_code_point(text, at));
        if (blank && word_start != std::string_view::npos) {
            words.emplace_back(text.substr(word_start, point_start - word_start));
            word_start = std::string_view::npos;
        } else if (!blank && word_start == std::string_view::npos) {
            word_start = point_start;
        }
    }
    if (word_start != std::string_view::npos) words.emplace_back(text.substr(word_start));
    return words;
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
// characters such as & | < > ^ % in it.
Status open_in_editor(const std::string& editor_cmd, const std::string& file) {
    auto argv = split_words(editor_cmd);
    if (argv.empty()) return std::unexpected("empty editor command");
    argv.push_back(file);
    return platform::spawn_detached(argv);
}

void update_hotkeys(shell::App& app, const hotkeys::Hotkeys& hotkeys) {
    hotkeys::apply_hotkeys(app, hotkeys);
}

} // namespace nesk::app
