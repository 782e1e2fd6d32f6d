// What the native side shares with the page scripts that the definition carries and the shell
// injects at document start into every page (shell/page_api.js, the page API object `nesk`, then
// shell/shortcut_group.js, the shortcut service's group on it): the names of their channels.
#pragma once

#include <string_view>

namespace nesk::shell {

// The name of the script-message handler the page API posts its calls to.
inline constexpr const char* page_call_channel = "nesk";
// The handlers, without answers, of the pages' reports of what they hold unsaved and of the
// key fence the native side sends at the end.
inline constexpr const char* unsaved_report_channel = "neskKeep";
inline constexpr const char* key_fence_channel = "neskKeys";
// Run in a page before its key fence is sent.
inline constexpr const char* arm_key_fence_script =
    "if (window.nesk && window.nesk.armKeyFence) window.nesk.armKeyFence();";

} // namespace nesk::shell
