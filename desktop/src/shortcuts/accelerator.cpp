#include "shortcuts/accelerator.h"

#include <algorithm>
#include <array>
#include <vector>

namespace nesk::shortcuts {
namespace {

struct ModifierWord {
    std::string_view word;
    std::uint8_t modifier;
};

// On Linux every Command spelling means the Control key; Meta is the Super key.
constexpr auto modifier_words = std::to_array<ModifierWord>({
    {"CmdOrCtrl", modifier_ctrl},
    {"CommandOrControl", modifier_ctrl},
    {"Ctrl", modifier_ctrl},
    {"Control", modifier_ctrl},
    {"Command", modifier_ctrl},
    {"Cmd", modifier_ctrl},
    {"Super", modifier_super},
    {"Meta", modifier_super},
    {"Alt", modifier_alt},
    {"Option", modifier_alt},
    {"Shift", modifier_shift},
});

// Keys named by a word. The set covers what the settings recorder writes: the web's key values
// for keys that give no character, with the arrows shortened to "Up" ... "Right".
constexpr auto key_names = std::to_array<std::string_view>({
    // clang-format off
    "Space", "Return", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
    "PageDown", "Up", "Down", "Left", "Right", "Plus",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "CapsLock", "NumLock", "ScrollLock", "PrintScreen", "Pause", "ContextMenu", "Help",
    "MediaPlayPause", "MediaPlay", "MediaPause", "MediaStop", "MediaTrackNext",
    "MediaTrackPrevious", "MediaFastForward", "MediaRewind", "MediaRecord",
    "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute",
    "BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserStop", "BrowserSearch",
    "BrowserFavorites", "BrowserHome", "LaunchMail",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
    "NumpadDecimal", "NumpadComma", "NumpadEqual", "NumpadEnter",
    // clang-format on
});

struct KeyAlias {
    std::string_view word;
    std::string_view key;
};

// Other spellings of named keys: the web's own names and the usual short forms.
constexpr auto key_aliases = std::to_array<KeyAlias>({
    {"Enter", "Return"},
    {"Esc", "Escape"},
    {"Del", "Delete"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"VolumeUp", "AudioVolumeUp"},
    {"VolumeDown", "AudioVolumeDown"},
    {"VolumeMute", "AudioVolumeMute"},
    {"MediaNextTrack", "MediaTrackNext"},
    {"MediaPreviousTrack", "MediaTrackPrevious"},
});

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::uint8_t> modifier_of(std::string_view word) {
    for (const auto& entry : modifier_words)
        if (equals_ignoring_case(word, entry.word)) return entry.modifier;
    return std::nullopt;
}

// Length of the UTF-8 sequence that the lead byte starts, or 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// One well-formed non-ASCII code point outside the C1 controls.
bool is_single_non_ascii_character(std::string_view word) {
    std::size_t length = word.empty() ? 0 : utf8_length(static_cast<unsigned char>(word[0]));
    if (length == 0 || length != word.size()) return false;
    char32_t code = static_cast<unsigned char>(word[0]) & (0x7F >> length);
    for (char c : word.substr(1)) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) return false;
        code = (code << 6) | (byte & 0x3F);
    }
    constexpr std::array<char32_t, 5> shortest_form_minimum = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code >= shortest_form_minimum[length] && !surrogate && code <= 0x10FFFF && code >= 0xA0;
}

std::optional<std::string> single_character_key(std::string_view word) {
    if (word.size() == 1) {
        auto c = static_cast<unsigned char>(word[0]);
        // The plus key has a name of its own, so that "+" and "Plus" are one shortcut.
        if (c == '+') return std::string("Plus");
        if (c <= ' ' || c > '~') return std::nullopt;
        return std::string(1, ascii_upper(static_cast<char>(c)));
    }
    // The recorder upper-cases a character with the page's own rules, so the case of a
    // non-ASCII letter is taken as written.
    if (is_single_non_ascii_character(word)) return std::string(word);
    return std::nullopt;
}

std::string failure(std::string_view text, std::string_view reason) {
    return "invalid accelerator \"" + std::string(text) + "\": " + std::string(reason);
}

std::string quoted_word(std::string_view what, std::string_view word) {
    return std::string(what) + " `" + std::string(word) + "`";
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    // The settings page writes the plus key as itself ("CmdOrCtrl+Shift++"): a "+" after the
    // last joining "+" is the key.
    constexpr std::string_view plus_key = "++";
    const bool ends_in_plus_key = text.size() > plus_key.size() && text.ends_with(plus_key);
    if (ends_in_plus_key) text.remove_suffix(plus_key.size());
    std::size_t start = 0;
    for (std::size_t plus = text.find('+'); plus != std::string_view::npos;
         plus = text.find('+', start)) {
        words.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    words.push_back(text.substr(start));
    if (ends_in_plus_key) words.push_back("+");
    return words;
}

} // namespace

std::span<const std::string_view> key_name_table() {
    return key_names;
}

std::optional<std::string> canonical_key(std::string_view word) {
    if (auto key = single_character_key(word)) return key;
    for (auto name : key_names)
        if (equals_ignoring_case(word, name)) return std::string(name);
    for (const auto& alias : key_aliases)
        if (equals_ignoring_case(word, alias.word)) return std::string(alias.key);
    return std::nullopt;
}

std::expected<Shortcut, std::string> parse_accelerator(std::string_view text) {
    if (text.empty()) return std::unexpected(failure(text, "it is empty"));
    auto words = split_words(text);
    Shortcut shortcut;
    std::optional<std::string_view> key_word;
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto word = words[i];
        bool last = i + 1 == words.size();
        if (word.empty()) return std::unexpected(failure(text, "it has an empty word"));
        if (auto modifier = modifier_of(word)) {
            if (key_word)
                return std::unexpected(failure(text, quoted_word("key", *key_word) +
                                                         " comes before " +
                                                         quoted_word("modifier", word)));
            shortcut.modifiers |= *modifier;
            continue;
        }
        auto key = canonical_key(word);
        if (!key)
            return std::unexpected(
                failure(text, "unknown " + quoted_word(last ? "key" : "modifier", word)));
        if (key_word)
            return std::unexpected(failure(text, quoted_word("two keys", *key_word) + " and `" +
                                                     std::string(word) + "`"));
        key_word = word;
        shortcut.key = std::move(*key);
    }
    if (!key_word) return std::unexpected(failure(text, "it has no key"));
    return shortcut;
}

} // namespace nesk::shortcuts
