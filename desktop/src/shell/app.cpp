#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json.h"

namespace nesk::shell {

void bring_to_front(Window& window) {
    window.unminimize();
    window.show();
    window.set_focus();
}

void show_centered(Window& window) {
    window.center_on_monitor();
    window.show();
    window.set_focus();
}

void hide_window(Window& window) {
    window.hide();
}

void fatal(const std::string& message) {
    diagnostic(message);
    std::fflush(stderr);
    std::_Exit(101);
}

void diagnostic(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    for (char c : text)
        json::append_shown(line, c);
    line += '\n';
    // One write of the whole line, with its length: a NUL inside cannot end it early.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace nesk::shell
