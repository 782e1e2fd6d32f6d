// Canonical key names of accelerators mapped to X keysyms. Needs no display: the keysym is a
// property of the key's name, the keycode one of the keyboard.
#pragma once

#include <optional>
#include <string_view>

namespace nesk::shortcuts {

// The keysym of a canonical key name ("K", "7", "F5", "PageUp", "MediaPlayPause", "/"), or none
// for a name that no X key carries.
std::optional<unsigned long> x11_keysym_of(std::string_view key);

} // namespace nesk::shortcuts
