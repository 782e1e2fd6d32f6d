#include "shell/gtk/window.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/event_loop.h"
#include "shell/gtk/script_dialog.h"
#include "shell/page_scripts.h"

namespace nesk::shell {
namespace {

struct UnrefUserScript {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptRef = std::unique_ptr<WebKitUserScript, UnrefUserScript>;

void add_document_start_script(WebKitUserContentManager* content, std::string_view source) {
    std::string text(source);
    UserScriptRef script(webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

WebKitNavigationAction* navigation_of(WebKitPolicyDecision* decision) {
    return webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

// Pages stay on the private origin: a navigation elsewhere, in any frame, is refused, and no
// page opens a window of its own.
gboolean keep_on_private_origin(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation_of(decision));
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && is_private_origin(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Lines for measuring the program from outside, "nesk-timing MICROSECONDS WHAT LABEL [DETAIL]"
// on standard error with the monotonic clock, only when NESK_TIMING is set: page loads, answered
// calls, the first frame drawn after each of them, and the time each report of unsaved edits took
// here ("kept", the microseconds as the detail).
bool timing_wanted() {
    static const bool wanted = std::getenv("NESK_TIMING") != nullptr;
    return wanted;
}

void note_timing(const char* what, const std::string& label, const char* detail) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long micros = static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "nesk-timing %lld %s %s %s\n", micros, what, label.c_str(), detail);
}

// A key the page did not use comes back from the web engine to the window a little later, and
// one that comes back to a hidden window is dropped, which leaves the web view ignoring the next
// key it is given. So a hide waits until no key has reached the window for this long.
constexpr std::chrono::milliseconds key_quiet_time{250};
// Where the display cannot say which keys are down, a hide waits for unseen releases this many
// checks at most.
constexpr int blind_key_check_limit = 4;

int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// The frame GTK draws itself for a window with a title bar of its own: under a compositor a soft
// shadow around the window, so that a frameless window stands off what lies behind it; without
// one (GTK's "solid" frame) nothing at all, where the page draws its own edge. The theme's frame
// would add borders and padding around the page.
constexpr const char* frameless_edge_css = R"(
decoration {
  border: none;
  border-radius: 0;
  background: none;
  padding: 0;
  margin: 0;
  box-shadow: 0 4px 14px 2px rgba(0, 0, 0, 0.32), 0 0 0 1px rgba(0, 0, 0, 0.12);
}
.solid-csd decoration {
  box-shadow: none;
}
)";

// A title bar that is never shown turns GTK's own frame on for the window, which an undecorated
// window lacks; the window manager still draws no frame, as the window asks for none.
void give_shadow_where_composited(GtkWidget* window) {
    GtkWidget* hidden_title_bar = gtk_event_box_new();
    gtk_widget_set_no_show_all(hidden_title_bar, TRUE);
    gtk_window_set_titlebar(GTK_WINDOW(window), hidden_title_bar);
    auto style = platform::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style.get(), frameless_edge_css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(style.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

GtkPageWindow::GtkPageWindow(const WindowConfig& config, Wiring wiring)
    : label_(config.label), page_uri_(private_uri(config.url)), on_call_(std::move(wiring.on_call)),
      on_closed_(std::move(wiring.on_closed)), dialog_title_(std::move(wiring.dialog_title)),
      on_report_(std::move(wiring.on_report)), on_page_lost_(std::move(wiring.on_page_lost)) {
    build_window(config);
    build_web_view(wiring);
    connect_signals();
}

void GtkPageWindow::load_page() {
    webkit_web_view_load_uri(view_.get(), page_uri_.c_str());
}

GtkPageWindow::~GtkPageWindow() {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    destroy();
}

void GtkPageWindow::build_window(const WindowConfig& config) {
    // GTK keeps toplevels in its own list; this reference is ours.
    window_ = platform::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    std::string title(config.title);
    gtk_window_set_title(gtk_window(), title.c_str());
    gtk_window_set_default_size(gtk_window(), pixels(config.width), pixels(config.height));
    if (config.min_width || config.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = pixels(config.min_width.value_or(1));
        geometry.min_height = pixels(config.min_height.value_or(1));
        gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (config.decorations)
        gtk_window_set_decorated(gtk_window(), TRUE);
    else
        give_shadow_where_composited(window_.get());
    gtk_window_set_keep_above(gtk_window(), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window(), config.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window(), config.skip_taskbar);
    gtk_window_set_resizable(gtk_window(), config.resizable);
}

void GtkPageWindow::build_web_view(const Wiring& wiring) {
    content_ = platform::adopt(webkit_user_content_manager_new());
    if (wiring.content_filter)
        webkit_user_content_manager_add_filter(content_.get(), wiring.content_filter);
    for (auto script : wiring.page_scripts)
        add_document_start_script(content_.get(), script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_.get(), page_call_channel, nullptr);
    webkit_user_content_manager_register_script_message_handler(content_.get(),
                                                                unsaved_report_channel);
    webkit_user_content_manager_register_script_message_handler(content_.get(), key_fence_channel);

    gpointer view = wiring.related
                        ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", wiring.related,
                                       "user-content-manager", content_.get(), nullptr)
                        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wiring.context,
                                       "user-content-manager", content_.get(), nullptr);
    view_ = platform::retain_floating(WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
    gtk_widget_show(GTK_WIDGET(view_.get()));
}

void GtkPageWindow::connect_signals() {
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(window_.get(), "key-release-event", G_CALLBACK(on_key_release), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(keep_on_private_origin), nullptr);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_.get(), "script-dialog", G_CALLBACK(on_script_dialog), this);
    if (timing_wanted()) g_signal_connect_after(view_.get(), "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     this);
    std::string signal = std::string("script-message-with-reply-received::") + page_call_channel;
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_page_message), this);
    std::string report = std::string("script-message-received::") + unsaved_report_channel;
    g_signal_connect(content_.get(), report.c_str(), G_CALLBACK(on_report_message), this);
    std::string fence = std::string("script-message-received::") + key_fence_channel;
    g_signal_connect(content_.get(), fence.c_str(), G_CALLBACK(on_fence_message), this);
}

void GtkPageWindow::open(const WindowConfig& config) {
    // A hidden window still exists on the display, unmapped, under its title.
    if (config.visible)
        gtk_widget_show(window_.get());
    else
        gtk_widget_realize(window_.get());
}

std::string GtkPageWindow::document_uri() const {
    const char* uri = closed_ ? nullptr : webkit_web_view_get_uri(view_.get());
    return uri ? uri : "";
}

void GtkPageWindow::run_script(const std::string& script) {
    if (closed_) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkPageWindow::destroy() {
    if (!closed_) gtk_widget_destroy(window_.get());
}

template <class Body> void GtkPageWindow::step(Body body) {
    if (platform::on_loop_thread()) {
        if (!closed_) std::invoke(body, *this);
        return;
    }
    platform::run_soon([self = weak_from_this(), body = std::move(body)]() mutable {
        if (auto window = self.lock(); window && !window->closed_) std::invoke(body, *window);
    });
}

void GtkPageWindow::unminimize() {
    step(&GtkPageWindow::do_unminimize);
}
void GtkPageWindow::show() {
    step(&GtkPageWindow::do_show);
}
void GtkPageWindow::set_focus() {
    step(&GtkPageWindow::do_set_focus);
}
void GtkPageWindow::set_activation_token(std::string token) {
    step([token = std::move(token)](GtkPageWindow& window) mutable {
        window.activation_token_ = std::move(token);
    });
}
void GtkPageWindow::center_on_monitor() {
    step(&GtkPageWindow::do_center_on_monitor);
}
void GtkPageWindow::hide() {
    step(&GtkPageWindow::do_hide);
}

void GtkPageWindow::on_event(WindowEventHandler handler) {
    handlers_.push_back(std::move(handler));
}

void GtkPageWindow::do_unminimize() {
    gtk_window_deiconify(gtk_window());
}

void GtkPageWindow::do_show() {
    hide_when_keys_up_ = false;
    mapped_by_show_ = !gtk_widget_get_mapped(window_.get());
    // A shown window's token waits for the present that follows.
    if (mapped_by_show_) use_activation_token();
    gtk_widget_show(window_.get());
}

void GtkPageWindow::do_set_focus() {
    const bool with_token = !activation_token_.empty();
    use_activation_token();
    if (!with_token && !std::exchange(mapped_by_show_, false) && behind_on_wayland()) {
        // A compositor gives a shown window the focus only for a request with a token (sway, by
        // default, not even then), but it focuses a window that is newly mapped: without a
        // token, the window is mapped anew.
        gtk_widget_hide(window_.get());
        gtk_widget_show(window_.get());
    }
    // The window manager gives the focus only to a request with a current timestamp.
    GdkWindow* surface = gtk_widget_get_window(window_.get());
    guint32 time = GDK_CURRENT_TIME;
    if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
    gtk_window_present_with_time(gtk_window(), time);
}

// Mapped without the focus, as the compositor's activated state tells it: a session without a
// keyboard (a headless compositor) sends the window no keyboard focus at all.
bool GtkPageWindow::behind_on_wayland() const {
#ifdef GDK_WINDOWING_WAYLAND
    GdkWindow* surface = gtk_widget_get_window(window_.get());
    if (!surface || !GDK_IS_WAYLAND_WINDOW(surface) || !gtk_widget_get_mapped(window_.get()))
        return false;
    return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED) == 0;
#else
    return false;
#endif
}

void GtkPageWindow::use_activation_token() {
    if (activation_token_.empty()) return;
    const std::string token = std::exchange(activation_token_, {});
    GdkDisplay* display = gtk_widget_get_display(window_.get());
#ifdef GDK_WINDOWING_WAYLAND
    // GTK's Wayland present activates with the display's startup id when one is set, and then
    // forgets it; without one it asks the compositor for a token of its own, which a compositor
    // that guards the focus (sway with focus_on_window_activation) does not honour for a program
    // in the background.
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        return;
    }
#endif
    if (!GDK_IS_X11_DISPLAY(display)) return;
    // On X11 GTK puts the token of a window that is about to map on it as _NET_STARTUP_ID, with
    // its time as the window's user time, and forgets it once mapped. A mapped window would keep
    // it for its next map too, so there it only ends the launcher's startup notification; the
    // present carries the server's time, which no window manager takes for a stale request.
    if (gtk_widget_get_mapped(window_.get()))
        gdk_notify_startup_complete_with_id(token.c_str());
    else
        gtk_window_set_startup_id(gtk_window(), token.c_str());
}

void GtkPageWindow::do_center_on_monitor() {
    GtkWidget* widget = window_.get();
    gtk_widget_realize(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // The outer frame is known once the window is mapped; before that it is the window itself.
    int width = 0;
    int height = 0;
    if (surface && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(surface, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(gtk_window(), &width, &height);
    }
    const int x = area.x + (area.width - width) / 2;
    const int y = area.y + (area.height - height) / 2;
    gtk_window_move(gtk_window(), x, y);
    // GTK leaves out a move to the place it asked for last, although the window manager may
    // have moved the window since, so the window itself is sent there as well.
    if (surface) gdk_window_move(surface, x, y);
}

void GtkPageWindow::do_hide() {
    // A web view hidden while a key is down in it (Escape hides the small windows) never sees
    // that key come up, since the release goes to another window, and takes no keys at all when
    // it is shown again. So the hide waits for the keys held here.
    if (!held_keys_.empty() || !keys_quiet()) {
        if (!hide_when_keys_up_) blind_key_checks_ = 0;
        hide_when_keys_up_ = true;
        check_held_keys_soon(key_quiet_time);
        return;
    }
    hide_when_keys_up_ = false;
    gtk_widget_hide(window_.get());
}

bool GtkPageWindow::keys_quiet() const {
    return g_get_monotonic_time() - last_key_event_us_ >=
           std::chrono::microseconds(key_quiet_time).count();
}

void GtkPageWindow::check_held_keys_soon(std::chrono::milliseconds delay) {
    if (key_check_due_) return;
    key_check_due_ = true;
    platform::run_when_idle_after(delay, [self = weak_from_this()] {
        if (auto window = self.lock()) window->check_held_keys();
    });
}

// The held set can outlast the keys: a web engine busy with its page hands a key press it did
// not use back to the window late, after that key's release, and the window records it again.
void GtkPageWindow::check_held_keys() {
    key_check_due_ = false;
    if (closed_ || !hide_when_keys_up_) return;
    if (held_keys_.empty() || !keys_quiet()) {
        do_hide();
        return;
    }
    if (!forget_keys_up_on_server() && ++blind_key_checks_ >= blind_key_check_limit)
        held_keys_.clear();
    // Releases the server reported just now are queued before the next check runs.
    check_held_keys_soon(held_keys_.empty() ? std::chrono::milliseconds(0) : key_quiet_time);
}

bool GtkPageWindow::forget_keys_up_on_server() {
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    std::array<char, 32> down{};
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), down.data());
    std::erase_if(held_keys_, [&](guint16 code) {
        return code >= down.size() * 8 || (down[code / 8] & (1 << (code % 8))) == 0;
    });
    return true;
}

bool GtkPageWindow::deliver(WindowEvent::Kind kind) {
    WindowEvent event{kind};
    // A handler may add handlers; the ones present when the event came see it.
    auto handlers = handlers_;
    for (auto& handler : handlers)
        platform::guarded("window event handler", [&] { handler(event); });
    return event.close_prevented;
}

gboolean GtkPageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<GtkPageWindow*>(self)->deliver(WindowEvent::Kind::close_requested);
}

gboolean GtkPageWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkPageWindow*>(self)->deliver(WindowEvent::Kind::focus_gained);
    return FALSE;
}

gboolean GtkPageWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    // Keys released from now on go elsewhere.
    window.held_keys_.clear();
    if (window.hide_when_keys_up_) window.do_hide();
    window.deliver(WindowEvent::Kind::focus_lost);
    return FALSE;
}

gboolean GtkPageWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    window.keys_since_fence_ = true;
    window.held_keys_.insert(event->hardware_keycode);
    window.last_key_event_us_ = g_get_monotonic_time();
    return FALSE;
}

gboolean GtkPageWindow::on_key_release(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    window.held_keys_.erase(event->hardware_keycode);
    window.last_key_event_us_ = g_get_monotonic_time();
    return FALSE;
}

void GtkPageWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    if (window.closed_) return;
    window.closed_ = true;
    window.handlers_.clear();
    window.subscriptions_.clear();
    platform::guarded("window close notice", [&] { window.on_closed_(window); });
}

void GtkPageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    // A new document has a new table of handlers: the old subscriptions died with the old one.
    if (event == WEBKIT_LOAD_COMMITTED) window.subscriptions_.clear();
    if (event == WEBKIT_LOAD_FINISHED && timing_wanted()) {
        note_timing("loaded", window.label_, "");
        window.draw_note_due_ = true;
    }
}

gboolean GtkPageWindow::on_draw(GtkWidget*, cairo_t*, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    if (window.draw_note_due_) {
        note_timing("drew", window.label_, "");
        window.draw_note_due_ = false;
    }
    return FALSE;
}

void GtkPageWindow::on_web_process_terminated(WebKitWebView* view,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    if (window.closed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Whatever the page was to take it will never take now.
    window.fence_passed();
    if (window.ending_) {
        window.page_gone_ = true;
        return;
    }
    std::fprintf(stderr, "the page of window %s ended unexpectedly; loading it again\n",
                 window.label_.c_str());
    if (window.on_page_lost_) platform::guarded("page lost", [&] { window.on_page_lost_(window); });
    window.subscriptions_.clear();
    webkit_web_view_load_uri(view, window.page_uri_.c_str());
}

void GtkPageWindow::note_answered(std::string_view command) {
    if (!timing_wanted()) return;
    note_timing("answered", label_, std::string(command).c_str());
    draw_note_due_ = true;
}

gboolean GtkPageWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    bool asked = false;
    platform::guarded("page dialog", [&] {
        asked = ask_in_own_dialog(window.gtk_window(), dialog, window.dialog_title_);
    });
    return asked;
}

gboolean GtkPageWindow::on_page_message(WebKitUserContentManager*, JSCValue* message,
                                        WebKitScriptMessageReply* reply, gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    platform::guarded("page call", [&] { window.on_call_(window, message, reply); });
    return TRUE;
}

void GtkPageWindow::on_report_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                      gpointer self) {
    auto& window = *static_cast<GtkPageWindow*>(self);
    if (!window.on_report_ || !is_private_origin(window.document_uri())) return;
    const gint64 started = timing_wanted() ? g_get_monotonic_time() : 0;
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    platform::OwnedText text(jsc_value_to_string(value));
    if (!text) return;
    platform::guarded("page report", [&] { window.on_report_(window, std::string(text.get())); });
    // The report's cost on this side, from its text to its place in the store's keeping.
    if (started != 0)
        note_timing("kept", window.label_,
                    std::to_string(g_get_monotonic_time() - started).c_str());
}

void GtkPageWindow::on_fence_message(WebKitUserContentManager*, WebKitJavascriptResult*,
                                     gpointer self) {
    static_cast<GtkPageWindow*>(self)->fence_passed();
}

void GtkPageWindow::fence_passed() {
    if (!fence_waiter_) return;
    auto taken = std::exchange(fence_waiter_, nullptr);
    platform::guarded("key fence", taken);
}

void GtkPageWindow::fence_keys(std::function<void()> taken) {
    // A later fence covers the keys of an earlier one that is still on its way.
    fence_passed();
    if (closed_ || page_gone_ || !keys_since_fence_ || !gtk_widget_get_mapped(window_.get())) {
        taken();
        return;
    }
    keys_since_fence_ = false;
    fence_waiter_ = std::move(taken);
    // The script overtakes the keys that wait here; the fence key comes behind them.
    run_script(arm_key_fence_script);
    if (!send_fence_key()) fence_passed();
}

// A key press and release with no key value or code, handed to the web view as the toolkit hands
// it the keyboard's keys, so that the engine queues it behind them.
bool GtkPageWindow::send_fence_key() {
    GtkWidget* view = GTK_WIDGET(view_.get());
    GdkWindow* surface = gtk_widget_get_window(view);
    GdkDisplay* display = gtk_widget_get_display(view);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!surface || !keyboard) return false;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(surface));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = GDK_KEY_VoidSymbol;
        gdk_event_set_device(event, keyboard);
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
    return true;
}

} // namespace nesk::shell
