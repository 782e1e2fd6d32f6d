#include "shell/app.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace nesk::shell {

std::optional<std::string> checked_activation_token(std::string_view text) {
    if (text.empty() || text.size() > max_activation_token_size) return std::nullopt;
    const bool printable = std::ranges::all_of(text, [](char c) { return c >= ' ' && c <= '~'; });
    if (!printable) return std::nullopt;
    return std::string(text);
}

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

void App::exit_by_signal(int signal) {
    end_as_signalled(signal);
}

void App::save_pages(std::chrono::milliseconds, std::function<void()> then) {
    then();
}

void App::fail_to_start(const std::string& line, const std::string&) {
    platform::fatal(line);
}

bool App::confirm_end_unstored(const std::string&) {
    return true;
}

void end_as_signalled(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // A signal whose default action does not end the process still ends it, the way a shell
    // reports a signal's end.
    _exit(128 + signal);
}

} // namespace nesk::shell
