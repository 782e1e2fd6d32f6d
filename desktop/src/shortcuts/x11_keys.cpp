#include "shortcuts/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace nesk::shortcuts {
namespace {

struct NamedKey {
    std::string_view name;
    unsigned long keysym;
};

// Keys with a word for a name: the editing and navigation keys, and the KeyboardEvent.key
// names of the lock, media and keypad keys.
constexpr auto named_keys = std::to_array<NamedKey>({
    {"Space", XK_space},
    {"Return", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Plus", XK_plus},
    {"CapsLock", XK_Caps_Lock},
    {"NumLock", XK_Num_Lock},
    {"ScrollLock", XK_Scroll_Lock},
    {"PrintScreen", XK_Print},
    {"Pause", XK_Pause},
    {"ContextMenu", XK_Menu},
    {"Help", XK_Help},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaPlay", XF86XK_AudioPlay},
    {"MediaPause", XF86XK_AudioPause},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
    {"MediaFastForward", XF86XK_AudioForward},
    {"MediaRewind", XF86XK_AudioRewind},
    {"MediaRecord", XF86XK_AudioRecord},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"BrowserBack", XF86XK_Back},
    {"BrowserForward", XF86XK_Forward},
    {"BrowserRefresh", XF86XK_Refresh},
    {"BrowserStop", XF86XK_Stop},
    {"BrowserSearch", XF86XK_Search},
    {"BrowserFavorites", XF86XK_Favorites},
    {"BrowserHome", XF86XK_HomePage},
    {"LaunchMail", XF86XK_Mail},
    {"Numpad0", XK_KP_0},
    {"Numpad1", XK_KP_1},
    {"Numpad2", XK_KP_2},
    {"Numpad3", XK_KP_3},
    {"Numpad4", XK_KP_4},
    {"Numpad5", XK_KP_5},
    {"Numpad6", XK_KP_6},
    {"Numpad7", XK_KP_7},
    {"Numpad8", XK_KP_8},
    {"Numpad9", XK_KP_9},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadComma", XK_KP_Separator},
    {"NumpadEnter", XK_KP_Enter},
    {"NumpadEqual", XK_KP_Equal},
});

constexpr int highest_function_key = 24;

// "F1".."F24": the function keysyms are consecutive.
std::optional<unsigned long> function_keysym(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key.front() != 'F' || key[1] == '0') return {};
    int number = 0;
    const auto digits = key.substr(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) return {};
    if (number < 1 || number > highest_function_key) return {};
    return XK_F1 + static_cast<unsigned long>(number - 1);
}

// A key named by its character, as one UTF-8 code point. GDK knows the legacy keysyms of
// characters outside Latin-1 (Cyrillic, Greek, the euro sign), which keyboard maps list instead
// of the Unicode keysyms; letters are looked up by the lower-case keysym of their key's first
// level, since an upper-case letter sits on the same key.
std::optional<unsigned long> character_keysym(std::string_view key) {
    if (key.empty()) return {};
    const char* end = key.data() + key.size();
    const gunichar code = g_utf8_get_char_validated(key.data(), static_cast<gssize>(key.size()));
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) return {};
    if (g_utf8_next_char(key.data()) != end || g_unichar_iscntrl(code)) return {};
    const guint keysym = gdk_unicode_to_keyval(code);
    return gdk_keyval_to_lower(keysym);
}

} // namespace

std::optional<unsigned long> x11_keysym_of(std::string_view key) {
    if (auto keysym = character_keysym(key)) return keysym;
    if (auto keysym = function_keysym(key)) return keysym;
    const auto* named = std::ranges::find(named_keys, key, &NamedKey::name);
    if (named != named_keys.end()) return named->keysym;
    return {};
}

} // namespace nesk::shortcuts
