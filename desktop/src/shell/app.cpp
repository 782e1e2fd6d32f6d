#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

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
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace nesk::shell
