#include "shortcuts/x11_service.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_handoff.h"
#include "shortcuts/x11_keys.h"

namespace nesk::shortcuts {
namespace {

using Result = std::expected<void, std::string>;

// The X side of one registration: the key and the exact modifier mask it is grabbed with.
struct KeyGrab {
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    bool operator==(const KeyGrab&) const = default;
};

struct Registration {
    Shortcut shortcut;
    KeyGrab grab;
    // Between its press and its release; a press while held is the keyboard's auto-repeat.
    bool held = false;
};

constexpr unsigned int all_modifier_masks =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

unsigned int modifier_mask_of(std::uint8_t modifiers) {
    unsigned int mask = 0;
    if (modifiers & modifier_ctrl) mask |= ControlMask;
    if (modifiers & modifier_alt) mask |= Mod1Mask;
    if (modifiers & modifier_shift) mask |= ShiftMask;
    if (modifiers & modifier_super) mask |= Mod4Mask;
    return mask;
}

// The modifier bit that Num Lock sets on this keyboard, or 0 when no modifier holds it.
unsigned int num_lock_mask_of(Display* display) {
    return XkbKeysymToModifiers(display, XK_Num_Lock);
}

// Collects the errors of the requests made while it lives instead of letting Xlib's handler
// end the process. Errors of earlier requests still reach the handler it replaced. Error
// handlers are process-wide; all X calls of this service run on one thread and never nest
// two captures.
class XErrorCapture {
  public:
    explicit XErrorCapture(Display* display)
        : display_(display), first_serial_(NextRequest(display)),
          previous_handler_(XSetErrorHandler(&record)) {
        active_ = this;
    }
    ~XErrorCapture() {
        XSetErrorHandler(previous_handler_);
        active_ = nullptr;
    }
    XErrorCapture(const XErrorCapture&) = delete;
    XErrorCapture& operator=(const XErrorCapture&) = delete;

    // Waits until the server has answered every request so far; the first error code among
    // them, or 0 (Success) when there was none.
    unsigned char sync() {
        XSync(display_, False);
        return error_code_;
    }

  private:
    static int record(Display* display, XErrorEvent* error) {
        XErrorCapture* capture = active_;
        if (capture && display == capture->display_ && error->serial >= capture->first_serial_) {
            if (capture->error_code_ == Success) capture->error_code_ = error->error_code;
            return 0;
        }
        if (capture && capture->previous_handler_) {
            return capture->previous_handler_(display, error);
        }
        return 0;
    }

    static inline XErrorCapture* active_ = nullptr;

    Display* display_;
    unsigned long first_serial_;
    XErrorHandler previous_handler_;
    unsigned char error_code_ = Success;
};

// Runs work on the thread of the default main context and hands its result to the thread that
// waits for it.
struct LoopCall {
    std::function<Result()> work;
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;

    void finish(Result value) {
        const std::lock_guard lock(mutex);
        result = std::move(value);
        done.notify_all();
    }
};

gboolean run_loop_call(gpointer data) {
    platform::taking_over(data);
    auto& call = *static_cast<std::shared_ptr<LoopCall>*>(data);
    try {
        call->finish(call->work());
    } catch (const std::exception& error) {
        call->finish(std::unexpected(std::string(error.what())));
    } catch (...) {
        call->finish(std::unexpected(std::string("unknown failure on the event-loop thread")));
    }
    return G_SOURCE_REMOVE;
}

void release_loop_call(gpointer data) {
    const std::unique_ptr<std::shared_ptr<LoopCall>> owned(
        static_cast<std::shared_ptr<LoopCall>*>(data));
}

// Queues the work on the default main context and blocks until the loop has run it. An idle
// source rather than g_main_context_invoke: that one runs the work on the calling thread
// whenever it can acquire the context, which it can between two loop iterations.
Result run_on_loop_and_wait(std::function<Result()> work) {
    auto call = std::make_shared<LoopCall>();
    call->work = std::move(work);
    auto holder = std::make_unique<std::shared_ptr<LoopCall>>(call);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    platform::handing_over(holder.get());
    g_source_set_callback(source, &run_loop_call, holder.release(), &release_loop_call);
    g_source_attach(source, nullptr);
    g_source_unref(source);

    std::unique_lock lock(call->mutex);
    call->done.wait(lock, [&] { return call->result.has_value(); });
    return std::move(*call->result);
}

} // namespace

struct X11ShortcutService::Impl {
    ShortcutHandler handler;
    // Set by attach on the event-loop thread; the application and GDK's display outlive us.
    shell::App* app = nullptr;
    Display* display = nullptr;
    ::Window root = 0;
    unsigned int num_lock_mask = 0;
    std::thread::id loop_thread;
    bool filter_installed = false;

    // The table lock: held while the handler runs and while the table changes.
    std::mutex table_mutex;
    std::vector<Registration> table;

    explicit Impl(ShortcutHandler h) : handler(std::move(h)) {}

    Result on_loop_thread(std::function<Result()> work) {
        if (!display) return std::unexpected(std::string("the shortcut service has no X display"));
        if (std::this_thread::get_id() == loop_thread) return work();
        return run_on_loop_and_wait(std::move(work));
    }

    // The grab itself and its variants with Caps Lock and Num Lock on, which add their bits to
    // the state of every key event.
    std::vector<unsigned int> lock_variants(unsigned int modifiers) const {
        std::vector<unsigned int> variants{modifiers, modifiers | LockMask};
        if (num_lock_mask != 0 && (modifiers & num_lock_mask) == 0) {
            variants.push_back(modifiers | num_lock_mask);
            variants.push_back(modifiers | num_lock_mask | LockMask);
        }
        return variants;
    }

    unsigned int without_locks(unsigned int state) const {
        return state & all_modifier_masks & ~(LockMask | num_lock_mask);
    }

    std::expected<KeyGrab, std::string> key_grab_of(const Shortcut& shortcut,
                                                    std::string_view text) const {
        const auto keysym = x11_keysym_of(shortcut.key);
        const KeyCode keycode = keysym ? XKeysymToKeycode(display, *keysym) : 0;
        if (keycode == 0)
            return std::unexpected("no key on this keyboard for " + std::string(text));
        return KeyGrab{keycode, modifier_mask_of(shortcut.modifiers)};
    }

    bool is_registered(const Shortcut& shortcut, const KeyGrab& grab) {
        const std::lock_guard lock(table_mutex);
        return std::ranges::any_of(table, [&](const Registration& entry) {
            return entry.shortcut == shortcut || entry.grab == grab;
        });
    }

    void ungrab(const KeyGrab& grab) {
        XErrorCapture capture(display);
        for (unsigned int modifiers : lock_variants(grab.modifiers)) {
            XUngrabKey(display, static_cast<int>(grab.keycode), modifiers, root);
        }
        capture.sync();
    }

    Result grab(const KeyGrab& grab, std::string_view text) {
        unsigned char error = Success;
        {
            XErrorCapture capture(display);
            for (unsigned int modifiers : lock_variants(grab.modifiers)) {
                XGrabKey(display, static_cast<int>(grab.keycode), modifiers, root, False,
                         GrabModeAsync, GrabModeAsync);
            }
            error = capture.sync();
        }
        if (error == Success) return {};
        // Ungrabbing a variant that another client holds leaves that client's grab alone.
        ungrab(grab);
        if (error == BadAccess) {
            return std::unexpected(std::string(text) + " is already taken by another program");
        }
        return std::unexpected(std::string(text) + " could not be grabbed (X error " +
                               std::to_string(error) + ")");
    }

    // All table changes happen here, on the event-loop thread, so a check and the change that
    // follows it cannot interleave with another registration.
    Result register_on_loop(const Shortcut& shortcut, std::string_view text) {
        auto key_grab = key_grab_of(shortcut, text);
        if (!key_grab) return std::unexpected(key_grab.error());
        if (is_registered(shortcut, *key_grab)) {
            return std::unexpected(std::string(text) + " is already registered");
        }
        if (auto grabbed = grab(*key_grab, text); !grabbed) return grabbed;
        const std::lock_guard lock(table_mutex);
        table.push_back({shortcut, *key_grab});
        return {};
    }

    Result unregister_on_loop(const Shortcut& shortcut, std::string_view text) {
        std::optional<KeyGrab> removed;
        {
            const std::lock_guard lock(table_mutex);
            const auto entry = std::ranges::find(table, shortcut, &Registration::shortcut);
            if (entry != table.end()) {
                removed = entry->grab;
                table.erase(entry);
            }
        }
        if (!removed) return std::unexpected(std::string(text) + " is not registered");
        ungrab(*removed);
        return {};
    }

    void ungrab_all() {
        std::vector<Registration> registrations;
        {
            const std::lock_guard lock(table_mutex);
            registrations.swap(table);
        }
        for (const auto& entry : registrations)
            ungrab(entry.grab);
    }

    // The registration a key event belongs to. A release counts for the registration whose key
    // is held even when a modifier went up first.
    Registration* registration_of(const XKeyEvent& event) {
        const KeyGrab pressed{event.keycode, without_locks(event.state)};
        if (event.type == KeyRelease) {
            const auto held = std::ranges::find_if(table, [&](const Registration& entry) {
                return entry.held && entry.grab.keycode == event.keycode;
            });
            if (held != table.end()) return &*held;
        }
        const auto entry = std::ranges::find(table, pressed, &Registration::grab);
        return entry == table.end() ? nullptr : &*entry;
    }

    void call_handler(const Shortcut& shortcut, ShortcutState state) {
        try {
            handler(*app, shortcut, state, {});
        } catch (const std::exception& error) {
            std::cerr << "shortcut handler failed: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "shortcut handler failed\n";
        }
    }

    // True when the event was one of ours and has been handled.
    bool deliver(const XKeyEvent& event) {
        const std::lock_guard lock(table_mutex);
        Registration* entry = registration_of(event);
        if (!entry) return false;
        if (event.type == KeyPress) {
            if (entry->held) return true;
            entry->held = true;
            call_handler(entry->shortcut, ShortcutState::pressed);
        } else {
            entry->held = false;
            call_handler(entry->shortcut, ShortcutState::released);
        }
        return true;
    }

    static GdkFilterReturn filter_key_event(GdkXEvent* native, GdkEvent*, gpointer data) {
        const auto* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        try {
            return static_cast<Impl*>(data)->deliver(event->xkey) ? GDK_FILTER_REMOVE
                                                                  : GDK_FILTER_CONTINUE;
        } catch (...) {
            return GDK_FILTER_CONTINUE;
        }
    }

    void install_filter() {
        if (filter_installed) return;
        gdk_window_add_filter(nullptr, &filter_key_event, this);
        filter_installed = true;
    }

    void remove_filter() {
        if (!filter_installed) return;
        gdk_window_remove_filter(nullptr, &filter_key_event, this);
        filter_installed = false;
    }
};

X11ShortcutService::X11ShortcutService(ShortcutHandler handler)
    : impl_(std::make_unique<Impl>(std::move(handler))) {}

// X and GDK may only be used on the event-loop thread; the service is destroyed there, after
// the loop, or with the process.
X11ShortcutService::~X11ShortcutService() {
    if (!impl_->display || std::this_thread::get_id() != impl_->loop_thread) return;
    impl_->ungrab_all();
    impl_->remove_filter();
}

void X11ShortcutService::attach(shell::App& app) {
    impl_->app = &app;
    impl_->loop_thread = std::this_thread::get_id();
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    impl_->display = gdk_x11_display_get_xdisplay(display);
    impl_->root = DefaultRootWindow(impl_->display);
    impl_->num_lock_mask = num_lock_mask_of(impl_->display);
    impl_->install_filter();
}

std::expected<void, std::string> X11ShortcutService::register_shortcut(std::string_view text) {
    auto shortcut = parse(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    return impl_->on_loop_thread(
        [this, &shortcut, text] { return impl_->register_on_loop(*shortcut, text); });
}

std::expected<void, std::string> X11ShortcutService::unregister_shortcut(std::string_view text) {
    auto shortcut = parse(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    return impl_->on_loop_thread(
        [this, &shortcut, text] { return impl_->unregister_on_loop(*shortcut, text); });
}

} // namespace nesk::shortcuts
