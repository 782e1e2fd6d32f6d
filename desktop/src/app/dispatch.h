// The command dispatcher: recognises the command names, decodes their parameters in
// order and answers with JSON text or an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"

namespace nesk::shell {
class App;
}

namespace nesk::app {

// Arguments a page sent as raw bytes instead of a JSON value.
struct Bytes {
    std::string data;
};
using Payload = std::variant<json::Value, Bytes>;

struct Answer {
    bool ok = true;
    // ok: the result's compact JSON text; otherwise the JSON text of the error value (a string).
    std::string body;
};

// The answer for one of the command names; none for any other name, which the shell answers.
std::optional<Answer> invoke_dispatch(std::string_view name, const Payload& payload,
                                      shell::App& app);

// The answer of a call that is short whatever the store holds (the settings, one day's open items,
// a few named days), when the store is free at once; none when the call has to wait for the store
// or may take long, and then goes on the usual way. It lets the event loop answer such a call
// inside the page's own turn without ever waiting behind another window's long read or write.
std::optional<Answer> invoke_if_store_free(std::string_view name, const Payload& payload,
                                           shell::App& app);

// Whether the command uses only the store or the file system, never a window, and so may run
// away from the event loop: the ones that can take long on a big store or folder.
bool runs_off_loop(std::string_view name);

// "Command NAME not found", the shell's text for a name that nothing handles.
std::string command_not_found(std::string_view name);

} // namespace nesk::app
