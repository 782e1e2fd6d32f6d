// A private X server for the shortcut tests and the tools to act on it as another program
// would: a second client connection, lock key states and key strokes sent through xdotool.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nesk::shortcuts::testing {

// An Xvfb on a display number of its own choosing, ended by its pid.
class XvfbServer {
  public:
    static std::expected<XvfbServer, std::string> start();
    XvfbServer(XvfbServer&& other) noexcept;
    XvfbServer& operator=(XvfbServer&&) = delete;
    ~XvfbServer();

    const std::string& display_name() const { return display_name_; }

  private:
    XvfbServer(pid_t pid, std::string display_name);
    pid_t pid_ = 0;
    std::string display_name_;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// Another program's connection to the display.
class OtherClient {
  public:
    explicit OtherClient(const std::string& display_name);
    bool connected() const { return display_ != nullptr; }
    Display* display() const { return display_.get(); }

    unsigned int keycode_of(const char* keysym_name) const;
    // Grabs the key on the root window; false when the server refused it.
    bool grab_key(unsigned int keycode, unsigned int modifiers);
    void ungrab_key(unsigned int keycode, unsigned int modifiers);
    // True when no other client holds this exact key and modifier grab.
    bool key_is_free(unsigned int keycode, unsigned int modifiers);
    // Switches Caps Lock and Num Lock on or off for the whole server.
    void set_locks(bool caps_lock, bool num_lock);
    unsigned int num_lock_mask() const;

    // Restores the keyboard's auto-repeat timing when it goes.
    class AutoRepeat {
      public:
        AutoRepeat(Display* display, unsigned int delay_ms, unsigned int interval_ms);
        AutoRepeat(const AutoRepeat&) = delete;
        AutoRepeat& operator=(const AutoRepeat&) = delete;
        ~AutoRepeat();

      private:
        Display* display_;
        unsigned int delay_ms_;
        unsigned int interval_ms_;
    };
    // Makes a held key repeat after the interval and then at every interval.
    AutoRepeat auto_repeat_every(std::chrono::milliseconds interval);

  private:
    DisplayConnection display_;
};

// Iterates the default main context until done() holds or the bound has passed; the result of
// the last done().
bool iterate_until(const std::function<bool()>& done,
                   std::chrono::seconds bound = std::chrono::seconds(10));

// Runs xdotool with these arguments while iterating the main context, so that the key events it
// causes reach this process's filters; true when it ran to its end with status 0.
bool run_xdotool(const std::vector<std::string>& arguments);

} // namespace nesk::shortcuts::testing
