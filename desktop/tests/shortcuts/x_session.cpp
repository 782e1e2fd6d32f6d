#include "x_session.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace nesk::shortcuts::testing {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

void end_process(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the display number that Xvfb writes once it accepts connections.
std::expected<std::string, std::string> read_display_number(int fd) {
    std::string number;
    constexpr int bound_ms = 15000;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, bound_ms) <= 0) return std::unexpected("Xvfb named no display");
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return std::unexpected("Xvfb ended before naming its display");
        if (c == '\n') return number;
        number.push_back(c);
    }
}

// Passes the X errors of the requests made while it lives to a flag; the tests' own X calls
// all run on the main thread.
class ErrorFlag {
  public:
    explicit ErrorFlag(Display* display) : display_(display), previous_(XSetErrorHandler(&record)) {
        raised_ = false;
    }
    ~ErrorFlag() { XSetErrorHandler(previous_); }
    ErrorFlag(const ErrorFlag&) = delete;
    ErrorFlag& operator=(const ErrorFlag&) = delete;
    bool sync_and_check() {
        XSync(display_, False);
        return raised_;
    }

  private:
    static int record(Display*, XErrorEvent*) {
        raised_ = true;
        return 0;
    }
    static inline bool raised_ = false;
    Display* display_;
    XErrorHandler previous_;
};

} // namespace

std::expected<XvfbServer, std::string> XvfbServer::start() {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) return std::unexpected("no pipe for Xvfb");
    FileDescriptor reading(pipe_ends[0]);
    FileDescriptor writing(pipe_ends[1]);
    fcntl(reading.get(), F_SETFD, FD_CLOEXEC);
    const std::string fd_text = std::to_string(writing.get());
    // -terminate: the server also ends when this process dies without ending it.
    std::array<const char*, 10> argv{"Xvfb",       "-displayfd",   fd_text.c_str(), "-screen",
                                     "0",          "1280x1024x24", "-nolisten",     "tcp",
                                     "-terminate", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
        return std::unexpected("Xvfb could not be started");
    }
    writing.reset();
    auto number = read_display_number(reading.get());
    if (!number) {
        end_process(pid);
        return std::unexpected(number.error());
    }
    return XvfbServer(pid, ":" + *number);
}

XvfbServer::XvfbServer(pid_t pid, std::string display_name)
    : pid_(pid), display_name_(std::move(display_name)) {}

XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), display_name_(std::move(other.display_name_)) {}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) end_process(pid_);
}

OtherClient::OtherClient(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {}

unsigned int OtherClient::keycode_of(const char* keysym_name) const {
    return XKeysymToKeycode(display(), XStringToKeysym(keysym_name));
}

bool OtherClient::grab_key(unsigned int keycode, unsigned int modifiers) {
    ErrorFlag errors(display());
    XGrabKey(display(), static_cast<int>(keycode), modifiers, DefaultRootWindow(display()), False,
             GrabModeAsync, GrabModeAsync);
    if (!errors.sync_and_check()) return true;
    ungrab_key(keycode, modifiers);
    return false;
}

void OtherClient::ungrab_key(unsigned int keycode, unsigned int modifiers) {
    XUngrabKey(display(), static_cast<int>(keycode), modifiers, DefaultRootWindow(display()));
    XSync(display(), False);
}

bool OtherClient::key_is_free(unsigned int keycode, unsigned int modifiers) {
    if (!grab_key(keycode, modifiers)) return false;
    ungrab_key(keycode, modifiers);
    return true;
}

unsigned int OtherClient::num_lock_mask() const {
    return XkbKeysymToModifiers(display(), XK_Num_Lock);
}

void OtherClient::set_locks(bool caps_lock, bool num_lock) {
    const unsigned int affected = LockMask | num_lock_mask();
    const unsigned int values = (caps_lock ? LockMask : 0) | (num_lock ? num_lock_mask() : 0);
    XkbLockModifiers(display(), XkbUseCoreKbd, affected, values);
    XSync(display(), False);
}

OtherClient::AutoRepeat::AutoRepeat(Display* display, unsigned int delay_ms,
                                    unsigned int interval_ms)
    : display_(display), delay_ms_(delay_ms), interval_ms_(interval_ms) {}

OtherClient::AutoRepeat::~AutoRepeat() {
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_ms_, interval_ms_);
    XSync(display_, False);
}

OtherClient::AutoRepeat OtherClient::auto_repeat_every(std::chrono::milliseconds interval) {
    unsigned int delay_ms = 0;
    unsigned int interval_ms = 0;
    XkbGetAutoRepeatRate(display(), XkbUseCoreKbd, &delay_ms, &interval_ms);
    const auto every = static_cast<unsigned int>(interval.count());
    XkbSetAutoRepeatRate(display(), XkbUseCoreKbd, every, every);
    XSync(display(), False);
    return AutoRepeat(display(), delay_ms, interval_ms);
}

bool iterate_until(const std::function<bool()>& done, std::chrono::seconds bound) {
    bool expired = false;
    const guint timer = g_timeout_add_seconds(
        static_cast<guint>(bound.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return done();
}

bool run_xdotool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid, &error)) {
        g_clear_error(&error);
        return false;
    }
    struct Outcome {
        bool ended = false;
        int status = -1;
    } outcome;
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            auto* result = static_cast<Outcome*>(data);
            result->ended = true;
            result->status = status;
            g_spawn_close_pid(child);
        },
        &outcome);
    if (!iterate_until([&] { return outcome.ended; })) {
        // The watch still owns the child: ending it lets the watch reap it.
        kill(pid, SIGKILL);
        iterate_until([&] { return outcome.ended; });
        return false;
    }
    return WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
}

} // namespace nesk::shortcuts::testing
