#include "shell/app.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "json/json.h"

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
    fatal(line);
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
