// One native window of the definition with its web view showing a page of the private origin.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_handles.h"
#include "shell/app.h"
#include "shell/definition.h"
#include "shell/page_calls.h"

namespace nesk::shell {

class GtkPageWindow final : public Window, public std::enable_shared_from_this<GtkPageWindow> {
  public:
    // Answers one call that this window's page made, through the reply.
    using CallReceiver =
        std::function<void(GtkPageWindow&, JSCValue* message, WebKitScriptMessageReply* reply)>;
    // Told once the window is gone for good.
    using CloseNotice = std::function<void(GtkPageWindow&)>;
    // Takes one report of what this window's page holds unsaved (see the page API).
    using ReportReceiver = std::function<void(GtkPageWindow&, std::string report)>;

    struct Wiring {
        WebKitWebContext* context;
        // The first window's web view: the others share its web process.
        WebKitWebView* related;
        CallReceiver on_call;
        CloseNotice on_closed;
        // The content rules of the page, in force before its first load.
        WebKitUserContentFilter* content_filter = nullptr;
        // The title of the dialogs the page opens (its confirm()): the program's name.
        std::string dialog_title;
        ReportReceiver on_report;
        // Told when the page's process ended on its own, before the page is loaded again.
        CloseNotice on_page_lost;
        // Injected into the page at document start, in this order, before its own scripts.
        std::span<const std::string_view> page_scripts = {};
    };

    // Creates the window hidden, its page not loaded yet; `load_page` loads it and `open` shows
    // the window when the definition asks.
    GtkPageWindow(const WindowConfig& config, Wiring wiring);
    ~GtkPageWindow() override;
    GtkPageWindow(const GtkPageWindow&) = delete;
    GtkPageWindow& operator=(const GtkPageWindow&) = delete;

    void load_page();
    void open(const WindowConfig& config);
    std::string_view label() const { return label_; }
    bool closed() const { return closed_; }
    WebKitWebView* web_view() const { return view_.get(); }
    // The URI of the document the web view shows now; empty while it has none.
    std::string document_uri() const;
    Subscriptions& subscriptions() { return subscriptions_; }
    // Runs the script in the page's main world without waiting for it.
    void run_script(const std::string& script);
    // Timing lines only: the call of this name was answered, and a frame drawn next is noted.
    void note_answered(std::string_view command);
    // Takes the window down at the end of the process.
    void destroy();
    // The web engine hands the keys of a window to its page one at a time, each once the page
    // has handled the one before, so keys can still wait in this process when a script sent to
    // the page overtakes them. This sends a key of its own behind them and runs `taken` once
    // the page has it, and so every key before it; at once when no key reached the window since
    // the last fence, the window is not shown or its page is gone.
    void fence_keys(std::function<void()> taken);
    // From now on a page that ends is not loaded again: the program is ending.
    void mark_ending() { ending_ = true; }

    void unminimize() override;
    void show() override;
    void set_focus() override;
    void set_activation_token(std::string token) override;
    void center_on_monitor() override;
    void hide() override;
    void on_event(WindowEventHandler handler) override;

  private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static gboolean on_page_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void on_report_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                  gpointer self);
    static void on_fence_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                 gpointer self);
    void fence_passed();
    bool send_fence_key();

    void build_window(const WindowConfig& config);
    void build_web_view(const Wiring& wiring);
    void connect_signals();
    // Hands the event to every handler; true when one of them refused a close.
    bool deliver(WindowEvent::Kind kind);
    // The window step on the event-loop thread; issued elsewhere, it is queued there.
    template <class Body> void step(Body body);
    ::GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }

    void do_unminimize();
    void do_show();
    void do_set_focus();
    // Hands the pending activation token to GTK for the map or present that follows.
    void use_activation_token();
    bool behind_on_wayland() const;
    void do_center_on_monitor();
    void do_hide();
    // A deferred hide looks at the held keys again from time to time, so that a release it
    // never saw cannot keep the window up.
    void check_held_keys_soon(std::chrono::milliseconds delay);
    void check_held_keys();
    bool keys_quiet() const;
    // False when the display cannot tell which keys are down.
    bool forget_keys_up_on_server();

    std::string label_;
    std::string page_uri_;
    platform::ObjectRef<GtkWidget> window_;
    platform::ObjectRef<WebKitUserContentManager> content_;
    platform::ObjectRef<WebKitWebView> view_;
    CallReceiver on_call_;
    CloseNotice on_closed_;
    std::string dialog_title_;
    ReportReceiver on_report_;
    CloseNotice on_page_lost_;
    std::vector<WindowEventHandler> handlers_;
    Subscriptions subscriptions_;
    bool closed_ = false;
    // For the next present only; empty when there is none.
    std::string activation_token_;
    // The last show mapped the window, which gives it the focus without a map of its own.
    bool mapped_by_show_ = false;
    // Keys pressed in this window and not yet released, by hardware key code, and whether a hide
    // waits for them to come up.
    std::set<guint16> held_keys_;
    bool hide_when_keys_up_ = false;
    bool key_check_due_ = false;
    // When the last key press or release reached this window, on the monotonic clock.
    gint64 last_key_event_us_ = 0;
    // Checks made without the display's word on the keys; a bounded number of them ends the wait.
    int blind_key_checks_ = 0;
    // Timing lines only: a frame drawn next is noted.
    bool draw_note_due_ = false;
    // Whether a key reached the window since the last fence, and who waits for the fence.
    bool keys_since_fence_ = false;
    std::function<void()> fence_waiter_;
    bool ending_ = false;
    bool page_gone_ = false;
};

} // namespace nesk::shell
