#include "platform/platform.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace nesk::platform {
namespace {

// A relative or empty value would put the database wherever the program happens to start.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> passwd_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    std::filesystem::path path(found->pw_dir);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env_path("HOME")) return home;
    return passwd_home();
}

} // namespace

std::optional<std::filesystem::path> user_data_dir() {
    if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return data_home;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

} // namespace nesk::platform
