#include "shell/gtk/content_filter.h"

#include <filesystem>
#include <system_error>

#include "platform/glib_handles.h"

namespace nesk::shell {

// WebKit's rule syntax has no alternation, hence one rule per allowed kind. A later
// "ignore-previous-rules" lifts the block of the first rule for what it matches.
const std::string_view private_origin_rules = R"json([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^nesk://localhost/"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])json";

namespace {

constexpr const char* filter_identifier = "private-origin";

struct Compilation {
    platform::ObjectRef<WebKitUserContentFilterStore> store;
    std::filesystem::path folder;
    ContentFilterReady ready;

    ~Compilation() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void on_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(data));
    GError* raw_error = nullptr;
    ContentFilterRef filter(webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw_error));
    platform::OwnedError error(raw_error);
    auto ready = std::move(compilation->ready);
    // The compiled rules are in memory now: the folder goes before the pages start.
    compilation.reset();
    if (!filter) {
        ready(std::unexpected(std::string(error ? error->message : "no filter compiled")));
        return;
    }
    ready(std::move(filter));
}

} // namespace

void compile_private_origin_filter(ContentFilterReady ready) {
    GError* raw_error = nullptr;
    platform::OwnedText folder(g_dir_make_tmp("nesk-rules-XXXXXX", &raw_error));
    platform::OwnedError error(raw_error);
    if (!folder) {
        ready(std::unexpected(std::string(error ? error->message : "no temporary folder")));
        return;
    }
    auto compilation = std::make_unique<Compilation>();
    compilation->folder = folder.get();
    compilation->store = platform::adopt(webkit_user_content_filter_store_new(folder.get()));
    compilation->ready = std::move(ready);
    platform::OwnedBytes source(
        g_bytes_new_static(private_origin_rules.data(), private_origin_rules.size()));
    WebKitUserContentFilterStore* store = compilation->store.get();
    // The callback owns the compilation from here.
    webkit_user_content_filter_store_save(store, filter_identifier, source.get(), nullptr, on_saved,
                                          compilation.release());
}

} // namespace nesk::shell
