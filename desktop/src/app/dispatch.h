// The command dispatcher: recognises the command names, decodes their parameters in
// order and answers with JSON text or an error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/page_calls.h"
#include "json/json.h"

namespace nesk::app {

// The page-call types are the shell's; the dispatcher answers in them.
using shell::Answer;
using shell::Bytes;
using shell::command_not_found;
using shell::Payload;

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

} // namespace nesk::app
