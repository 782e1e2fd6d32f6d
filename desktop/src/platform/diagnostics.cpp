#include "platform/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "json/json.h"

namespace nesk::platform {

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

} // namespace nesk::platform
