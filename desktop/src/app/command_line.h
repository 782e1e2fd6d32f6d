// The program's command line: `nesk` starts it, or hands the request to the copy that runs on the
// same data folder; `nesk --show main|picker|adder|notes` makes the running copy act as that
// hotkey does, which is how a desktop's own key bindings reach it. Anything else is ignored.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace nesk::app {

// The window name after --show (or --show=NAME), none for a plain start, or a text saying what
// is wrong with the command line.
std::expected<std::optional<std::string>, std::string> read_command_line(int argc,
                                                                         const char* const* argv);

// Hands the request to the running program; the process's exit code: 0 when it took it, 1 with
// a line on standard error when none runs or it did not answer.
int show_in_running_program(const std::string& window);

} // namespace nesk::app
