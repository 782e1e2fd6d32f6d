// What the program writes to standard error: its diagnostic lines and the fatal start-up failure
// that ends the process.
#pragma once

#include <string>
#include <string_view>

namespace nesk::platform {

// Writes the message to standard error and ends the process with exit code 101.
[[noreturn]] void fatal(const std::string& message);

// Writes the text to standard error as one line: control characters (a line feed or a NUL among
// them) are written escaped, so that no text taken from outside can cut the line or forge another.
void diagnostic(std::string_view text);

} // namespace nesk::platform
