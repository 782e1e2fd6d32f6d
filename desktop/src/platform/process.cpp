#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nesk::platform {
namespace {

// One of posix_spawn's option objects; destroyed only if setting it up succeeded.
template <typename Options, int (*init)(Options*), int (*destroy)(Options*)> class SpawnOptions {
  public:
    SpawnOptions() : status_(init(&options_)) {}
    ~SpawnOptions() {
        if (status_ == 0) destroy(&options_);
    }
    SpawnOptions(const SpawnOptions&) = delete;
    SpawnOptions& operator=(const SpawnOptions&) = delete;

    int status() const { return status_; }
    Options* get() { return &options_; }

  private:
    Options options_{};
    int status_;
};

using SpawnFileActions = SpawnOptions<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                      posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnOptions<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The two forms of strerror_r: glibc's, which may return a static text, and the POSIX one.
[[maybe_unused]] const char* error_message(const char* message, const char*) {
    return message;
}
[[maybe_unused]] const char* error_message(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

bool holds_nul(const std::vector<std::string>& argv) {
    return std::ranges::any_of(
        argv, [](const std::string& arg) { return arg.find('\0') != std::string::npos; });
}

// The strings stay owned by argv; the program only reads them.
std::vector<char*> exec_arguments(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        arguments.push_back(const_cast<char*>(arg.c_str()));
    arguments.push_back(nullptr);
    return arguments;
}

// stdin from /dev/null: the program must never read from whatever this process was started with.
// Nothing above stderr goes along either: the toolkit, the web engine and the store hold
// descriptors that are not all close-on-exec, and the program has no business with any of them.
int redirect_stdin_and_close_the_rest(SpawnFileActions& actions) {
    if (actions.status() != 0) return actions.status();
    if (int rc =
            posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return rc;
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// A session of its own, so that the program outlives this one's terminal and process group, with
// no signal blocked or ignored because this thread happened to have it so.
int detach_from_this_process(SpawnAttributes& attributes) {
    if (attributes.status() != 0) return attributes.status();
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int rc = posix_spawnattr_setsigmask(attributes.get(), &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(attributes.get(), &all)) return rc;
    return posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF);
}

void wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}

void reap_when_it_ends(pid_t pid) {
    try {
        std::thread(wait_for_exit, pid).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended program stays a zombie until this process exits; it was
        // started all the same, so the launch still counts as done.
    }
}

} // namespace

std::string os_error_text(int errnum) {
    char buffer[256] = {};
    const char* message = error_message(strerror_r(errnum, buffer, sizeof buffer), buffer);
    return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || holds_nul(argv)) return std::unexpected(os_error_text(EINVAL));
    SpawnFileActions actions;
    if (int rc = redirect_stdin_and_close_the_rest(actions))
        return std::unexpected(os_error_text(rc));
    SpawnAttributes attributes;
    if (int rc = detach_from_this_process(attributes)) return std::unexpected(os_error_text(rc));
    auto arguments = exec_arguments(argv);
    pid_t pid = 0;
    // glibc reports a program that cannot be executed through this return value, not through a
    // child that ends at once, so a missing program is a launch error here.
    if (int rc = posix_spawnp(&pid, arguments[0], actions.get(), attributes.get(), arguments.data(),
                              environ)) {
        return std::unexpected(os_error_text(rc));
    }
    reap_when_it_ends(pid);
    return {};
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (fs::exists(name, error)) return fs::path(name);
        return std::nullopt;
    }
    std::string search;
    if (const char* path = std::getenv("PATH")) {
        search = path;
    } else {
        search.resize(confstr(_CS_PATH, nullptr, 0));
        if (!search.empty()) confstr(_CS_PATH, search.data(), search.size());
        search.resize(std::strlen(search.c_str()));
    }
    // As execvp reads PATH: an empty folder is the current one.
    for (std::size_t start = 0;;) {
        const std::size_t end = search.find(':', start);
        std::string folder = search.substr(start, end == std::string::npos ? end : end - start);
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (fs::exists(candidate, error) && !fs::is_directory(candidate, error)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::expected<void, std::string> open_url(const std::string& url) {
    return spawn_detached({"xdg-open", url});
}

} // namespace nesk::platform
