// The reference for the memory and start-up rows: the three built pages in three related web
// views of one web context, with WebKit's default settings and nothing of the shell (no page API,
// no commands, no tray, no hotkeys). Prints "loaded LABEL" as each page finishes loading and
// "ready" once all three have, each with the monotonic clock's microseconds, then idles until it
// is ended.
//
//   nesk-bare-view WEB_DIR
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, Unref>;

struct Page {
    const char* label;
    const char* path;
    const char* title;
    int width;
    int height;
    bool visible;
};

// The windows of the program, in its order, at its sizes, with its visibility at start.
constexpr Page pages[] = {
    {"main", "renderer/index.html", "Nesk", 900, 700, true},
    {"picker", "picker/index.html", "Quick Pick", 420, 320, false},
    {"adder", "adder/index.html", "Quick Add", 420, 400, false},
};

std::filesystem::path web_dir;
int pages_loaded = 0;

const char* content_type(const std::filesystem::path& file) {
    const auto extension = file.extension().string();
    if (extension == ".html") return "text/html";
    if (extension == ".js") return "text/javascript";
    if (extension == ".css") return "text/css";
    if (extension == ".woff2") return "font/woff2";
    if (extension == ".png") return "image/png";
    return "application/octet-stream";
}

void serve_file(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = web_dir / std::filesystem::path(path ? path : "/").relative_path();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(body.size()),
                                     content_type(file));
}

long long now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded %s %lld\n", static_cast<const char*>(label), now_us());
    if (++pages_loaded == static_cast<int>(std::size(pages))) std::printf("ready %lld\n", now_us());
    std::fflush(stdout);
}

// As the program does: the other views share the first one's web process and load once the first
// page has committed, since a related view that loads while that process is being launched may
// never get further.
std::vector<std::pair<WebKitWebView*, std::string>> waiting_loads;

void load_waiting_pages(WebKitWebView* first, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    g_signal_handlers_disconnect_by_func(first, reinterpret_cast<gpointer>(load_waiting_pages),
                                         nullptr);
    for (const auto& [view, uri] : waiting_loads)
        webkit_web_view_load_uri(view, uri.c_str());
    waiting_loads.clear();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WEB_DIR\n", argv[0]);
        return 2;
    }
    web_dir = argv[1];
    gtk_init(nullptr, nullptr);
    // Ephemeral like the program's own context, so that only the settings differ.
    Ref<WebKitWebContext> context(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(context.get(), "bare", serve_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

    WebKitWebView* first = nullptr;
    for (const auto& page : pages) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), page.title);
        gtk_window_set_default_size(GTK_WINDOW(window), page.width, page.height);
        auto* view = WEBKIT_WEB_VIEW(
            first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, nullptr)
                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
        if (!first) first = view;
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed),
                         const_cast<char*>(page.label));
        std::string uri = std::string("bare://localhost/") + page.path;
        if (view == first) {
            g_signal_connect(view, "load-changed", G_CALLBACK(load_waiting_pages), nullptr);
            webkit_web_view_load_uri(view, uri.c_str());
        } else {
            waiting_loads.emplace_back(view, std::move(uri));
        }
        if (page.visible)
            gtk_widget_show(window);
        else
            gtk_widget_realize(window);
    }
    gtk_main();
    return 0;
}
