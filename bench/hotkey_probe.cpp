// Key presses through XTEST, timed on the monotonic clock, for the hotkey and check-mark rows.
//
//   nesk-hotkey-probe drive TITLE   reads commands on standard input, one a line:
//     press [KEY] sends Ctrl+Shift+Space (or Ctrl+Shift+KEY, a keysym name), waits until the
//              window named TITLE is mapped: "mapped PRESS_US MAP_US"
//     escape   once that window has the focus, sends Escape and waits until it is unmapped:
//              "unmapped US"
//     wait-unmap waits until that window is unmapped: "unmapped US"
//     key NAME sends the key with that keysym name (for instance "space"): "pressed US"
//   nesk-hotkey-probe reference     the reference client: grabs Ctrl+Shift+Space on the root
//     window and maps an already created plain window ("Reference Pick") on each press; Escape
//     unmaps it. Runs until it is ended.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayRef = std::unique_ptr<Display, CloseDisplay>;

struct FreeX {
    void operator()(void* data) const { XFree(data); }
};

long long now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Windows come and go while the tree is walked (a program that just ended, the window manager's
// frames): a request about one that is gone fails with BadWindow, which Xlib's own handler
// answers by ending the process. Such a window is simply not the one looked for.
int ignore_vanished_window(Display*, XErrorEvent*) {
    return 0;
}

std::optional<Window> find_named(Display* display, Window under, const std::string& title) {
    char* raw = nullptr;
    if (XFetchName(display, under, &raw) && raw) {
        std::unique_ptr<char, FreeX> name(raw);
        if (title == name.get()) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return std::nullopt;
    std::unique_ptr<Window, FreeX> owned(children);
    for (unsigned index = 0; index < count; ++index)
        if (auto found = find_named(display, children[index], title)) return found;
    return std::nullopt;
}

void send_key(Display* display, KeySym symbol, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
}

void send_hotkey(Display* display, KeySym key) {
    send_key(display, XK_Control_L, true);
    send_key(display, XK_Shift_L, true);
    send_key(display, key, true);
    send_key(display, key, false);
    send_key(display, XK_Shift_L, false);
    send_key(display, XK_Control_L, false);
    XFlush(display);
}

// Waits up to five seconds for a map or unmap of `window`.
bool wait_for(Display* display, Window window, int type) {
    const long long deadline = now_us() + 5'000'000;
    while (now_us() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == type && event.xany.window == window) return true;
        }
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, 50);
    }
    return false;
}

// Whether the focus is on the window or inside it.
bool has_focus(Display* display, Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (focus == window) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
        std::unique_ptr<Window, FreeX> owned(children);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

void wait_for_focus(Display* display, Window window) {
    const long long deadline = now_us() + 5'000'000;
    while (now_us() < deadline) {
        if (has_focus(display, window)) return;
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

int drive(const std::string& title) {
    DisplayRef display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Display* x = display.get();
    XSetErrorHandler(ignore_vanished_window);
    std::optional<Window> window;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!window) {
            window = find_named(x, DefaultRootWindow(x), title);
            if (!window) {
                std::printf("error no window named %s\n", title.c_str());
                std::fflush(stdout);
                continue;
            }
            XSelectInput(x, *window, StructureNotifyMask);
            XSync(x, False);
        }
        if (line == "press" || line.starts_with("press ")) {
            const KeySym key = line == "press" ? XK_space : XStringToKeysym(line.substr(6).c_str());
            const long long pressed = now_us();
            send_hotkey(x, key);
            if (wait_for(x, *window, MapNotify))
                std::printf("mapped %lld %lld\n", pressed, now_us());
            else
                std::printf("error not mapped\n");
        } else if (line == "escape") {
            // The key goes where the focus is: wait until the window manager has given it.
            wait_for_focus(x, *window);
            send_key(x, XK_Escape, true);
            send_key(x, XK_Escape, false);
            XFlush(x);
            if (wait_for(x, *window, UnmapNotify))
                std::printf("unmapped %lld\n", now_us());
            else
                std::printf("error not unmapped\n");
        } else if (line == "wait-unmap") {
            if (wait_for(x, *window, UnmapNotify))
                std::printf("unmapped %lld\n", now_us());
            else
                std::printf("error not unmapped\n");
        } else if (line.starts_with("key ")) {
            KeySym symbol = XStringToKeysym(line.substr(4).c_str());
            const long long pressed = now_us();
            send_key(x, symbol, true);
            send_key(x, symbol, false);
            XFlush(x);
            std::printf("pressed %lld\n", pressed);
        } else {
            std::printf("error unknown command\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

void grab(Display* x, KeySym symbol, unsigned modifiers) {
    // With Caps Lock and Num Lock on or off.
    for (unsigned locks :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(x, XKeysymToKeycode(x, symbol), modifiers | locks, DefaultRootWindow(x), False,
                 GrabModeAsync, GrabModeAsync);
}

int reference() {
    DisplayRef display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Display* x = display.get();
    const int screen = DefaultScreen(x);
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 420, 320, 0,
                                        BlackPixel(x, screen), WhitePixel(x, screen));
    XStoreName(x, window, "Reference Pick");
    grab(x, XK_space, ControlMask | ShiftMask);
    grab(x, XK_Escape, 0);
    XSync(x, False);
    std::printf("ready\n");
    std::fflush(stdout);
    const KeyCode space = XKeysymToKeycode(x, XK_space);
    for (;;) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type != KeyPress) continue;
        if (event.xkey.keycode == space)
            XMapRaised(x, window);
        else
            XUnmapWindow(x, window);
        XFlush(x);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "drive" && argc == 3) return drive(argv[2]);
    if (mode == "reference" && argc == 2) return reference();
    std::fprintf(stderr, "usage: %s drive TITLE | reference\n", argv[0]);
    return 2;
}
