// The run routine: configures the shell, builds the application definition on the start-up
// thread and hands both to the shell's run.
#pragma once

namespace nesk::app {

// Returns only when the shell's run ends without an error; in practice the process ends inside
// it, with exit code 0 on Quit and 101 after a fatal start-up failure.
void run_app();

} // namespace nesk::app
