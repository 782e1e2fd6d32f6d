#include "shell/gtk/app.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/event_loop.h"
#include "platform/glib_handles.h"
#include "platform/platform.h"
#include "shell/call_sequence.h"
#include "shell/gtk/content_filter.h"
#include "shell/gtk/page_inspector.h"
#include "shell/gtk/tray_host.h"
#include "shell/gtk/window.h"

namespace nesk::shell {
namespace {

void refuse_request(WebKitURISchemeRequest* request, const char* path) {
    platform::OwnedError error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers a request of the private origin with the page file stored under its exact path.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto& pages = *static_cast<const PageTable*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<PageBody> body;
    platform::guarded("page request", [&] {
        if (uri && path && is_private_origin(uri)) body = pages.get(path);
    });
    if (!body) {
        refuse_request(request, path ? path : "");
        return;
    }
    platform::OwnedBytes bytes(g_bytes_new(body->bytes.data(), body->bytes.size()));
    auto stream = platform::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    std::string content_type(body->content_type);
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(body->bytes.size()),
                                     content_type.c_str());
}

// Switches WebKit reads from the environment while a context is made, for a tray program that
// idles all day and renders in software:
// - accelerated compositing would draw every frame through software GL (Mesa's llvmpipe, eight
//   threads), seconds of both cores after start-up and some 90 MB more of the process tree; the
//   documented setting for it (hardware-acceleration-policy NEVER) makes the web process crash
//   at start with the DMA-BUF renderer of WebKitGTK 2.50, this switch does not;
// - the UI process's memory-pressure monitor wakes every few seconds and reads /proc and the
//   cgroup files some 770 times each time, only to pass system-wide pressure on to the web
//   process, which still frees memory by its own footprint without it.
// A switch the user set already is left as it is; ours are taken back at once, so that the
// programs we start do not inherit them.
constexpr const char* context_switches[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                            "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"};

// One web context for all pages, keeping nothing on disk: the pages' data lives in the store.
platform::ObjectRef<WebKitWebContext> make_web_context(const PageTable& pages) {
    std::vector<const char*> ours;
    for (const char* name : context_switches)
        if (!g_getenv(name) && g_setenv(name, "1", TRUE)) ours.push_back(name);
    auto context = platform::adopt(webkit_web_context_new_ephemeral());
    for (const char* name : ours)
        g_unsetenv(name);
    // Pages of our own origin, each loaded once: no memory cache of resources, no page cache.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::string scheme(private_scheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_page_file,
                                           const_cast<PageTable*>(&pages), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return context;
}

struct UnrefReply {
    void operator()(WebKitScriptMessageReply* reply) const {
        webkit_script_message_reply_unref(reply);
    }
};
using ReplyRef = std::unique_ptr<WebKitScriptMessageReply, UnrefReply>;

// A page's call from its arrival to its answer, which may come after the signal that brought it.
// The page's worker may drop the last reference to it; `finish` lets go of the engine's objects
// before that, on the loop.
struct PendingCall {
    std::weak_ptr<GtkPageWindow> window;
    std::string label;
    ReplyRef reply;
    platform::ObjectRef<JSCContext> context;
    // The message's JSON text, or why the call is refused without reading it.
    std::expected<std::string, std::string> text;
    std::string command;
};

// The text of a page's message; only the application's own documents may call.
std::expected<std::string, std::string> message_text(GtkPageWindow& window, JSCValue* message) {
    if (!is_private_origin(window.document_uri()))
        return std::unexpected(std::string("calls are answered only for the application's pages"));
    if (!jsc_value_is_string(message)) return std::unexpected(std::string("invalid page call"));
    platform::OwnedText text(jsc_value_to_string(message));
    if (!text) return std::unexpected(std::string("invalid page call"));
    return std::string(text.get());
}

void reply_to(PendingCall& call, const PageAnswer& answered) {
    if (answered) {
        auto value = platform::adopt(jsc_value_new_string(call.context.get(), answered->c_str()));
        webkit_script_message_reply_return_value(call.reply.get(), value.get());
        return;
    }
    // WebKit takes the text as a C string: it goes as JSON, so that a NUL in it (a name sent as
    // "read_nesks\u0000", say) reaches the page with the rest of the text.
    const std::string error = json::write(json::Value(answered.error()));
    webkit_script_message_reply_return_error_message(call.reply.get(), error.c_str());
}

template <class Body> PageAnswer answer_guarded(Body&& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string display_error() {
    const char* name = gdk_get_display_arg_name();
    return std::string("cannot open display: ") + (name ? name : "");
}

// The pages' own routine for storing what they hold unsaved, where a page has one; the answer
// comes once its saves have settled.
constexpr std::string_view save_pending_script =
    "if (typeof savePendingEdits === 'function') await savePendingEdits();";

// When a page last showed it works: a call or a report arrived from it. A round at the end waits
// for a page as long as it does so, within a bound.
std::atomic<gint64> last_page_activity_us{0};

void note_page_activity() {
    last_page_activity_us = g_get_monotonic_time();
}

// However busy the pages are, a round ends after this: a log-out waits for nobody for long.
constexpr std::chrono::seconds page_round_cap{15};

// One round of waiting for the pages: `then` runs once, when the last page has answered, when no
// page has shown a sign of work for `quiet`, or at the cap, whichever comes first.
struct PageRound {
    int waiting = 0;
    guint timer = 0;
    gint64 started_us = 0;
    std::chrono::milliseconds quiet{0};
    std::function<void()> then;

    void answered() {
        if (--waiting == 0) finish();
    }
    bool may_wait_on() const {
        const gint64 now = g_get_monotonic_time();
        const auto us = [](auto span) {
            return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
        };
        return now - last_page_activity_us < us(quiet) && now - started_us < us(page_round_cap);
    }
    void finish() {
        if (!then) return;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        auto run = std::move(then);
        then = nullptr;
        run();
    }
};
using PageRoundRef = std::shared_ptr<PageRound>;

void release_page_round(gpointer data) {
    std::unique_ptr<PageRoundRef>(static_cast<PageRoundRef*>(data));
}

gboolean page_round_timed_out(gpointer data) {
    auto& round = *static_cast<PageRoundRef*>(data);
    if (round->may_wait_on()) return G_SOURCE_CONTINUE;
    round->timer = 0;
    platform::guarded("page round", [&] { round->finish(); });
    return G_SOURCE_REMOVE;
}

// Asks each window with `ask`, which hands on the window's answer; `then` runs once all have
// answered or the round's time is up.
void in_page_round(const std::vector<std::shared_ptr<GtkPageWindow>>& windows,
                   std::chrono::milliseconds quiet,
                   const std::function<void(GtkPageWindow&, std::function<void()>)>& ask,
                   std::function<void()> then) {
    auto round = std::make_shared<PageRound>();
    round->then = std::move(then);
    if (windows.empty()) {
        round->finish();
        return;
    }
    round->waiting = static_cast<int>(windows.size());
    round->started_us = g_get_monotonic_time();
    round->quiet = quiet;
    // Looked at every tenth of the quiet time, so that a page that falls silent is left soon.
    const auto look = std::max<std::chrono::milliseconds::rep>(quiet.count() / 10, 1);
    round->timer =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(look), page_round_timed_out,
                           std::make_unique<PageRoundRef>(round).release(), release_page_round);
    note_page_activity();
    for (const auto& window : windows)
        ask(*window, [round] { round->answered(); });
}

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

struct EndSignal {
    GtkApp* app;
    std::function<void(App&, int)>* handler;
    int signal;
};

gboolean on_end_signal(gpointer data) {
    auto& arrived = *static_cast<EndSignal*>(data);
    platform::guarded("signal", [&] { (*arrived.handler)(*arrived.app, arrived.signal); });
    return G_SOURCE_CONTINUE;
}

} // namespace

struct GtkApp::Impl {
    Impl(GtkApp& app) : app(app) {}

    void create_windows(const AppDefinition& definition);
    void load_other_pages();
    static void load_other_pages_after_commit(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean load_other_pages_after_failure(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                                   gpointer self);
    void answer_call(GtkPageWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void carry_out(const std::shared_ptr<PendingCall>& call, std::function<void()> finished);
    std::optional<PageCall>
    read_for_worker(const std::shared_ptr<PendingCall>& call, std::function<void()>& finished,
                    const std::function<void(std::function<void()>)>& on_loop);
    std::optional<PageAnswer> answer_at_once(const PageCall& decoded);
    void answer_on_loop(const std::shared_ptr<PendingCall>& call, PageCall decoded,
                        std::function<void()> finished);
    void finish(const std::shared_ptr<PendingCall>& call, const PageAnswer& answered,
                const std::function<void()>& finished);
    void forget(GtkPageWindow& window);
    std::shared_ptr<GtkPageWindow> find(std::string_view label) const;
    void save_pages(std::chrono::milliseconds limit, std::function<void()> then);
    [[noreturn]] void end_process();

    GtkApp& app;
    AccessCheck allows;
    platform::ObjectRef<WebKitWebContext> context;
    ContentFilterRef content_filter;
    std::vector<std::shared_ptr<GtkPageWindow>> windows; // in creation order
    std::vector<std::unique_ptr<TrayHost>> trays;
    std::unique_ptr<PageInspector> inspector;
    std::vector<std::unique_ptr<EndSignal>> signal_watches;
    std::atomic<int> exit_code = 0;
    // The signal to end by after the clean-up, or 0 to end with exit_code.
    std::atomic<int> exit_signal = 0;
    // Per window label, on the event-loop thread: the order of its page's calls, and the thread
    // on which the ones that may leave the loop run, so that a long one holds up no other page.
    std::map<std::string, CallSequence, std::less<>> sequences;
    std::map<std::string, std::unique_ptr<Worker>, std::less<>> workers;
};

void GtkApp::Impl::create_windows(const AppDefinition& definition) {
    WebKitWebView* first = nullptr;
    for (const auto& config : definition.windows) {
        GtkPageWindow::Wiring wiring{
            context.get(),
            first,
            [this](GtkPageWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
                answer_call(window, message, reply);
            },
            [this](GtkPageWindow& window) { forget(window); },
            content_filter.get(),
            std::string(definition.product_name),
            [this](GtkPageWindow& window, std::string report) {
                note_page_activity();
                if (app.builder_.on_unsaved_report)
                    app.builder_.on_unsaved_report(app, window.label(), std::move(report));
            },
            [this](GtkPageWindow& window) {
                if (app.builder_.on_page_lost) app.builder_.on_page_lost(app, window.label());
            }};
        wiring.page_scripts = definition.page_scripts;
        auto window = std::make_shared<GtkPageWindow>(config, std::move(wiring));
        if (!first) first = window->web_view();
        windows.push_back(window);
        window->open(config);
    }
    if (windows.empty()) return;
    // The first page's load launches the web process that the others share. A related view whose
    // load starts while that process is still being launched sometimes never gets further (seen
    // on a loaded machine: the small windows' loads started and never committed, so their pages
    // stayed empty for the life of the program). So the others load once the first page has
    // committed, or once its load has failed, which leaves them no process to wait for.
    g_signal_connect(first, "load-changed", G_CALLBACK(load_other_pages_after_commit), this);
    g_signal_connect(first, "load-failed", G_CALLBACK(load_other_pages_after_failure), this);
    windows.front()->load_page();
}

void GtkApp::Impl::load_other_pages() {
    if (windows.empty()) return;
    g_signal_handlers_disconnect_by_data(windows.front()->web_view(), this);
    for (auto it = std::next(windows.begin()); it != windows.end(); ++it)
        if (!(*it)->closed()) (*it)->load_page();
}

void GtkApp::Impl::load_other_pages_after_commit(WebKitWebView*, WebKitLoadEvent event,
                                                 gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(self)->load_other_pages();
}

gboolean GtkApp::Impl::load_other_pages_after_failure(WebKitWebView*, WebKitLoadEvent, gchar*,
                                                      GError*, gpointer self) {
    static_cast<Impl*>(self)->load_other_pages();
    return FALSE;
}

void GtkApp::Impl::answer_call(GtkPageWindow& window, JSCValue* message,
                               WebKitScriptMessageReply* reply) {
    note_page_activity();
    auto call = std::make_shared<PendingCall>();
    call->window = window.weak_from_this();
    call->label = std::string(window.label());
    call->reply = ReplyRef(webkit_script_message_reply_ref(reply));
    call->context = platform::retain(jsc_value_get_context(message));
    call->text = message_text(window, message);
    sequences[call->label].add(
        [this, call](std::function<void()> finished) { carry_out(call, std::move(finished)); });
}

// A message this short is read on the loop at once: the window commands then act while the
// page's event that asked for them is still being handled (a hide in the middle of a key press
// waits for the key), as they would without a worker.
constexpr std::size_t read_on_loop_below = 64 * 1024;

// The commands that may run on the window's worker, and the reading of long messages; the rest
// on the loop.
void GtkApp::Impl::carry_out(const std::shared_ptr<PendingCall>& call,
                             std::function<void()> finished) {
    if (!call->text) {
        finish(call, std::unexpected(call->text.error()), finished);
        return;
    }
    std::optional<PageCall> decoded;
    if (call->text->size() < read_on_loop_below) {
        decoded = read_for_worker(call, finished, [](std::function<void()> now) { now(); });
        if (!decoded) return;
        // Answered inside the page's own turn, the answer reaches the page in time for the frame
        // it is about to draw; by way of the thread it comes a loop turn later, often a frame late.
        if (auto answer = answer_at_once(*decoded)) {
            finish(call, *answer, finished);
            return;
        }
    }
    auto& worker = workers[call->label];
    if (!worker) worker = std::make_unique<Worker>();
    worker->post([this, call, decoded = std::move(decoded),
                  finished = std::move(finished)]() mutable {
        if (!decoded) decoded = read_for_worker(call, finished, platform::run_soon);
        if (!decoded) return;
        auto answered = std::make_shared<PageAnswer>(
            answer_guarded([&] { return answer_dispatched(*decoded, app.builder_.invoke, app); }));
        platform::run_soon([this, call, answered, finished = std::move(finished)] {
            finish(call, *answered, finished);
        });
    });
}

std::optional<PageAnswer> GtkApp::Impl::answer_at_once(const PageCall& decoded) {
    const auto& at_once = app.builder_.invoke_if_free;
    if (!at_once) return std::nullopt;
    std::optional<Answer> given;
    try {
        given = at_once(decoded.name, decoded.payload, app);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!given) return std::nullopt;
    if (!given->ok) return std::unexpected(rejection_text(given->body));
    return std::move(given->body);
}

// Reads the call's text. A refusal, or a command that stays on the loop, is handed with
// `finished` to `on_loop` to be answered there, and nothing is given back; otherwise the call
// that may run on the worker.
std::optional<PageCall>
GtkApp::Impl::read_for_worker(const std::shared_ptr<PendingCall>& call,
                              std::function<void()>& finished,
                              const std::function<void(std::function<void()>)>& on_loop) {
    auto read = decode_page_call(*call->text);
    if (!read) {
        on_loop([this, call, error = read.error(), finished = std::move(finished)] {
            finish(call, std::unexpected(error), finished);
        });
        return std::nullopt;
    }
    call->command = read->name;
    const auto& off_loop = app.builder_.off_loop;
    if (off_loop && off_loop(read->name)) return std::move(*read);
    on_loop([this, call, read = std::move(*read), finished = std::move(finished)]() mutable {
        answer_on_loop(call, std::move(read), std::move(finished));
    });
    return std::nullopt;
}

void GtkApp::Impl::answer_on_loop(const std::shared_ptr<PendingCall>& call, PageCall decoded,
                                  std::function<void()> finished) {
    auto window = call->window.lock();
    PageAnswer answered = std::unexpected(std::string("the window is closed"));
    if (window && !window->closed())
        answered = answer_guarded([&] {
            return answer_page_call(decoded, {window->label(), window->subscriptions(), allows,
                                              app.builder_.invoke, app});
        });
    finish(call, answered, finished);
}

void GtkApp::Impl::finish(const std::shared_ptr<PendingCall>& call, const PageAnswer& answered,
                          const std::function<void()>& finished) {
    reply_to(*call, answered);
    // The script context may be the last reference to the engine's context and VM, which are
    // then torn down by whichever thread lets go of it: here, on the loop, not on the worker
    // that holds the call a moment longer, beside the loop's own use of the engine.
    call->reply.reset();
    call->context.reset();
    if (auto window = call->window.lock()) window->note_answered(call->command);
    finished();
}

void GtkApp::Impl::forget(GtkPageWindow& window) {
    // The window tells this from inside its own destroy signal: drop it once that is over.
    platform::run_soon([this, closed = window.weak_from_this()] {
        auto gone = closed.lock();
        std::erase_if(windows, [&](const auto& entry) { return entry == gone; });
    });
}

std::shared_ptr<GtkPageWindow> GtkApp::Impl::find(std::string_view label) const {
    for (const auto& window : windows)
        if (window->label() == label && !window->closed()) return window;
    return nullptr;
}

void GtkApp::Impl::save_pages(std::chrono::milliseconds limit, std::function<void()> then) {
    std::vector<std::shared_ptr<GtkPageWindow>> open;
    for (const auto& window : windows)
        if (!window->closed()) {
            window->mark_ending();
            open.push_back(window);
        }
    // Every key the display has sent so far is read in first, and handed to its window before
    // the fences (an idle turn runs after the events), so that a fence comes behind it.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    platform::run_when_idle_after(
        std::chrono::milliseconds(0), [open, limit, then = std::move(then)] {
            auto fence = [](GtkPageWindow& window, std::function<void()> done) {
                window.fence_keys(std::move(done));
            };
            auto save = [](GtkPageWindow& window, std::function<void()> done) {
                evaluate_in_page(window, std::string(save_pending_script), [done](auto answer) {
                    // A page that failed to save, or went away meanwhile, has answered all the
                    // same.
                    if (!answer)
                        platform::diagnostic("a page could not store its edits: " + answer.error());
                    done();
                });
            };
            in_page_round(open, limit, fence,
                          [open, limit, save, then] { in_page_round(open, limit, save, then); });
        });
}

void GtkApp::Impl::end_process() {
    trays.clear();
    for (const auto& window : windows)
        window->destroy();
    windows.clear();
    app.builder_.states.reset();
    std::fflush(nullptr);
    if (int signal = exit_signal) end_as_signalled(signal);
    _exit(exit_code);
}

GtkApp::GtkApp(AppBuilder builder, AppDefinition definition)
    : builder_(std::move(builder)), definition_(std::move(definition)),
      impl_(std::make_unique<Impl>(*this)) {
    impl_->allows = [this](std::string_view command, std::string_view label) {
        return definition_.allows(command, label);
    };
}

GtkApp::~GtkApp() = default;

std::expected<void, std::string> GtkApp::run() {
    // The window class under which the desktop groups the windows: the program's own name.
    g_set_prgname("nesk");
    std::string product(definition_.product_name);
    g_set_application_name(product.c_str());
    // The command line is not ours to read, and not the toolkit's either.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(display_error());
    platform::mark_loop_thread();
    watch_end_signals();
    impl_->context = make_web_context(definition_.pages);
    if (definition_.default_window_icon)
        if (auto pixbuf = pixbuf_from_icon(*definition_.default_window_icon))
            gtk_window_set_default_icon(pixbuf.get());
    // The pages load only once the rules that keep them on the private origin are in force.
    compile_private_origin_filter([this](std::expected<ContentFilterRef, std::string> filter) {
        if (!filter)
            platform::fatal("failed to set up the pages' content rules: " + filter.error());
        impl_->content_filter = std::move(*filter);
        start();
    });
    gtk_main();
    impl_->end_process();
}

// From here the signals arrive as events of the loop, so that their handler may wait for the
// pages before the process ends.
void GtkApp::watch_end_signals() {
    if (!builder_.on_end_signal) return;
    for (int signal : ending_signals) {
        auto& arrived = impl_->signal_watches.emplace_back(
            std::make_unique<EndSignal>(EndSignal{this, &builder_.on_end_signal, signal}));
        g_unix_signal_add(signal, on_end_signal, arrived.get());
    }
}

void GtkApp::start() {
    impl_->create_windows(definition_);
    if (builder_.inspect) {
        impl_->inspector =
            make_page_inspector([this](std::string_view label) { return impl_->find(label); });
        builder_.inspect(*impl_->inspector);
    }
    for (auto& plugin : builder_.plugins)
        if (plugin.attach) plugin.attach(*this);
    std::expected<void, std::string> setup;
    try {
        if (builder_.setup) setup = builder_.setup(*this);
    } catch (const std::exception& error) {
        setup = std::unexpected(std::string(error.what()));
    }
    if (!setup)
        platform::fatal("Failed to setup app: error encountered during setup hook: " +
                        setup.error());
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
    return impl_->find(label);
}

void GtkApp::emit(std::string_view event) {
    platform::run_on_loop([this, event = std::string(event)] {
        std::string script = event_delivery_script(event);
        for (const auto& window : impl_->windows)
            if (!window->closed() && window->subscriptions().any_for(event))
                window->run_script(script);
    });
}

std::optional<std::filesystem::path> GtkApp::app_data_dir() {
    auto base = platform::user_data_dir();
    if (!base) return std::nullopt;
    return *base / std::string(definition_.identifier);
}

void GtkApp::exit(int code) {
    impl_->exit_code = code;
    platform::run_on_loop([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

void GtkApp::exit_by_signal(int signal) {
    impl_->exit_signal = signal;
    exit(128 + signal);
}

void GtkApp::save_pages(std::chrono::milliseconds limit, std::function<void()> then) {
    platform::run_on_loop([this, limit, then = std::move(then)]() mutable {
        impl_->save_pages(limit, std::move(then));
    });
}

namespace {

// A modal message of the program's own, its texts selectable so that a path can be copied; the
// response the user chose.
int ask_in_dialog(GtkMessageType type, const char* title, const std::string& detail,
                  std::initializer_list<std::pair<const char*, int>> buttons) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Nesk");
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* entry = labels; entry; entry = entry->next)
        if (GTK_IS_LABEL(entry->data)) gtk_label_set_selectable(GTK_LABEL(entry->data), TRUE);
    g_list_free(labels);
    for (auto [label, response] : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), label, response);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.begin()->second);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

} // namespace

void GtkApp::fail_to_start(const std::string& line, const std::string& shown) {
    platform::diagnostic(line);
    std::fflush(stderr);
    // The windows go first, so that the message stands on its own.
    for (const auto& window : impl_->windows)
        window->destroy();
    ask_in_dialog(GTK_MESSAGE_ERROR, "Nesk cannot start", shown, {{"_Close", GTK_RESPONSE_CLOSE}});
    std::_Exit(101);
}

bool GtkApp::confirm_end_unstored(const std::string& text) {
    return ask_in_dialog(GTK_MESSAGE_WARNING, "Nesk could not store everything", text,
                         {{"_Try Again", GTK_RESPONSE_REJECT},
                          {"_Quit Anyway", GTK_RESPONSE_ACCEPT}}) == GTK_RESPONSE_ACCEPT;
}

std::expected<void, std::string> GtkApp::create_tray(TrayIconSpec spec) {
    platform::run_on_loop([this, spec = std::move(spec)]() mutable {
        impl_->trays.push_back(std::make_unique<TrayHost>(std::move(spec), *this));
    });
    return {};
}

} // namespace nesk::shell
