// The run routine: configures the shell, builds the application definition on the start-up
// thread and hands both to the shell's run.
#pragma once

#include <functional>

namespace nesk::shell {
struct AppBuilder;
}

namespace nesk::app {

// Returns the exit code when another program runs on the same data folder (it was asked to bring
// its main window forward) or the shell's run ends without an error; in practice the process
// ends inside the run, with exit code 0 on Quit and 101 after a fatal start-up failure.
// `extend`, when given, sees the configured builder last, before the shell runs: how a test
// build adds to the program.
int run_app(const std::function<void(shell::AppBuilder&)>& extend = {});

} // namespace nesk::app
