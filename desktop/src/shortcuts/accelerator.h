// Accelerator text such as "CmdOrCtrl+Shift+Space": modifier words, then one key word,
// joined by "+"; the plus key is "Plus", or a "+" after the last joining one ("Ctrl++").
// Parsing is pure so that tests and the headless shell share it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nesk::shortcuts {

enum Modifier : std::uint8_t {
    modifier_ctrl = 1,
    modifier_alt = 2,
    modifier_shift = 4,
    modifier_super = 8,
};

struct Shortcut {
    std::uint8_t modifiers = 0;
    // The key's canonical name: an upper-case letter, a digit, a punctuation character, another
    // single non-ASCII character as written, or one of key_name_table() such as "Space" or "F5".
    std::string key;

    bool operator==(const Shortcut&) const = default;
};

// The shortcut of the text, or an error whose text says what is wrong with it.
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

// The canonical names of the keys that have a name rather than a character, each once.
std::span<const std::string_view> key_name_table();

// The canonical key of one key word ("a" -> "A", "enter" -> "Return", "ArrowUp" -> "Up"), or
// none when the word names no key.
std::optional<std::string> canonical_key(std::string_view word);

} // namespace nesk::shortcuts
