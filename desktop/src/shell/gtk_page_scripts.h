// The two scripts injected at document start into every page, in this order: the page API
// object `nesk`, then the shortcut service's group on it.
#pragma once

#include <string_view>

namespace nesk::shell {

// The name of the script-message handler the page API posts its calls to.
inline constexpr const char* page_call_channel = "nesk";

extern const std::string_view page_api_script;
extern const std::string_view shortcut_group_script;

} // namespace nesk::shell
