// The content rules of every page: loads of the private origin (and data: URLs, which fetch
// nothing) go ahead; any other load that a page starts, whether by the document, a style sheet
// or a script, is refused before it leaves the process, so a page can neither send anything out
// nor pull anything in.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace nesk::shell {

struct UnrefContentFilter {
    void operator()(WebKitUserContentFilter* filter) const {
        webkit_user_content_filter_unref(filter);
    }
};
using ContentFilterRef = std::unique_ptr<WebKitUserContentFilter, UnrefContentFilter>;

// The rule list, in WebKit's content blocker form.
extern const std::string_view private_origin_rules;

using ContentFilterReady = std::function<void(std::expected<ContentFilterRef, std::string>)>;

// Compiles the rule list and hands the filter to `ready` on the event-loop thread. WebKit keeps
// compiled rules in a folder: a temporary one serves and is removed once the filter is loaded.
void compile_private_origin_filter(ContentFilterReady ready);

} // namespace nesk::shell
