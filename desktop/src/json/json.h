// Strict JSON reading and canonical JSON writing shared by the store, the commands and the shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nesk::json {

// Objects keep their members in a std::map, so they iterate (and are written) in ascending
// order of their names' bytes, and of two members with one name the later one survives a read.
using Value = nlohmann::json;

// JSON text already in the form write() gives, handed on as it is.
struct Text {
    std::string text;
};

// Deepest nesting of arrays and objects that a read accepts.
inline constexpr int max_depth = 127;

// One JSON value with optional blanks, tabs, line feeds and carriage returns around it.
// Refuses a byte order mark, trailing text, invalid UTF-8 and nesting deeper than `depth_limit`.
std::expected<Value, std::string> parse(std::string_view text, int depth_limit = max_depth);

// As parse, except that an escaped UTF-16 surrogate without its partner ("\ud83d" alone, as a
// text cut inside a character arrives from a page) reads as U+FFFD instead of failing the whole
// text. For what pages and nesk-invoke send, where one such character would block every save.
std::expected<Value, std::string> parse_replacing_lone_surrogates(std::string_view text,
                                                                  int depth_limit = max_depth);

// How deeply arrays and objects nest in the value: 0 for a scalar, 1 for [] or [1], 2 for [[]].
// A value deeper than max_depth is written but cannot be read back.
int nesting_depth(const Value& value);

// Compact text, members ascending by name, only '"', '\\' and controls escaped.
std::string write(const Value& value);

// Describes a value as argument and record errors word it: "unit value", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& value);

// Appends the byte, a control character (C0 or DEL) as the escape in which describe() and the
// diagnostic lines show it: \n, \r, \t, \0 or \u{1b}.
void append_shown(std::string& out, char c);

} // namespace nesk::json
