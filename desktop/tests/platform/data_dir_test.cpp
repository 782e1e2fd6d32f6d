#include "platform/platform.h"
#include "support.h"

#include <pwd.h>
#include <unistd.h>

namespace nesk::platform {
namespace {

using testing_support::ScopedEnv;

std::optional<std::filesystem::path> passwd_data_dir() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(entry->pw_dir) / ".local/share";
}

struct DataDirCase {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<std::filesystem::path> expected; // nullopt: the passwd entry decides
};

class UserDataDir : public testing::TestWithParam<DataDirCase> {};

TEST_P(UserDataDir, PrefersAbsoluteXdgThenHomeThenPasswd) {
    const auto& param = GetParam();
    ScopedEnv xdg("XDG_DATA_HOME", param.xdg_data_home);
    ScopedEnv home("HOME", param.home);
    auto expected = param.expected ? param.expected : passwd_data_dir();
    EXPECT_EQ(user_data_dir(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, UserDataDir,
    testing::Values(DataDirCase{"xdgAbsolute", "/srv/data", "/home/u", "/srv/data"},
                    DataDirCase{"xdgUnset", std::nullopt, "/home/u", "/home/u/.local/share"},
                    DataDirCase{"xdgEmpty", "", "/home/u", "/home/u/.local/share"},
                    DataDirCase{"xdgRelative", "data", "/home/u", "/home/u/.local/share"},
                    DataDirCase{"homeUnset", std::nullopt, std::nullopt, std::nullopt},
                    DataDirCase{"homeRelative", std::nullopt, "home/u", std::nullopt},
                    DataDirCase{"xdgWithoutHome", "/srv/data", std::nullopt, "/srv/data"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nesk::platform
