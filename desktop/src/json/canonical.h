// Stored texts that are already in the form write() gives can be answered as they are: checking
// that form costs one pass without allocation, where reading and writing a tree costs a node per
// value. A text this does not accept is simply taken the long way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nesk::json {

// True only when write(parse(text)) would give back exactly these bytes: no blanks, members
// in strictly ascending byte order of names written without escapes, strings valid UTF-8 with
// only the escapes write() uses, numbers as write() gives them, nesting within max_depth.
// False for some texts that would round-trip too; those go the long way.
bool is_canonical(std::string_view text);

// In a text that is_canonical accepted: the position just past the value that starts at `at`.
std::size_t canonical_value_end(std::string_view text, std::size_t at);

// Appends the text as write() writes a JSON string of it; the text must be valid UTF-8.
void append_string(std::string& out, std::string_view utf8);

} // namespace nesk::json
