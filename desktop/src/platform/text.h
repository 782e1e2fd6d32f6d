// Text helpers shared inside the platform unit.
#pragma once

#include <string>
#include <string_view>

namespace nesk::platform {

// The bytes as UTF-8, every maximal ill-formed subsequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

} // namespace nesk::platform
