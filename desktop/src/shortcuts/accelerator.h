// Accelerator text such as "CmdOrCtrl+Shift+Space": modifier words, then one key word,
// joined by "+". Parsing is pure so that tests and the headless shell share it.
#pragma once

#include <cstdint>
#include <expected>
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
    // The key's canonical name: an upper-case letter, a digit, a punctuation character, or a
    // key name such as "Space", "F5" or "PageUp".
    std::string key;

    bool operator==(const Shortcut&) const = default;
};

// The shortcut of the text, or an error whose text says what is wrong with it.
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);

} // namespace nesk::shortcuts
