#include "platform/platform.h"
#include "support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace nesk::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls for a condition a started program brings about; gives up after ten seconds.
template <typename Condition> bool eventually(Condition condition) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

struct Child {
    std::string pid;
    char state;
};

// This process's children as /proc shows them, zombies included.
std::vector<Child> children_of_this_process() {
    std::vector<Child> children;
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        auto stat = read_file(entry.path() / "stat");
        if (!stat) continue;
        // "pid (command) state ppid ...": the command may hold blanks, so read after its ')'.
        std::istringstream fields(stat->substr(stat->rfind(')') + 1));
        char state = 0;
        std::string parent;
        fields >> state >> parent;
        if (parent == self) children.push_back({entry.path().filename().string(), state});
    }
    return children;
}

class SpawnDetached : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

    fs::path output() const { return folder_.path() / "out"; }

    // A shell script that writes to $out and renames it into place, so that the output file
    // appears complete or not at all. It finds its tools whatever PATH the test gave it.
    fs::path script(const std::string& name, const std::string& body) const {
        auto path = folder_.path() / name;
        std::ofstream(path) << "#!/bin/sh\nPATH=/usr/bin:/bin\nout='" << output().string()
                            << ".tmp'\n"
                            << body << "\nmv \"$out\" '" << output().string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path recorder() const { return script("record-args", "printf '%s\\0' \"$@\" > \"$out\""); }

    std::optional<std::string> wait_for_output() const {
        std::optional<std::string> text;
        eventually([&] { return (text = read_file(output())).has_value(); });
        return text;
    }

    testing_support::TempFolder folder_;
};

std::string nul_joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts)
        joined += part + '\0';
    return joined;
}

TEST_F(SpawnDetached, PassesEveryArgumentUnchanged) {
    const std::vector<std::string> arguments = {
        "plain",    "two words", "&",      "a|b",         "<in",
        ">out",     "^",         "%PATH%", "100%",        "\"double\"",
        "'single'", "",          " ",      "tab\there",   "back\\slash\\",
        "$HOME",    "`id`",      "*",      "line\nbreak", "-n",
        "ü€"};
    std::vector<std::string> argv = {recorder().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(spawn_detached(argv));
    EXPECT_EQ(wait_for_output(), nul_joined(arguments));
}

TEST_F(SpawnDetached, SearchesPath) {
    recorder();
    ScopedEnv path("PATH", "/nonexistent:" + folder_.path().string());
    ASSERT_TRUE(spawn_detached({"record-args", "found"}));
    EXPECT_EQ(wait_for_output(), nul_joined({"found"}));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool holds_signal(const std::string& mask_hex, int signal) {
    return ((std::stoull(mask_hex, nullptr, 16) >> (signal - 1)) & 1) != 0;
}

TEST_F(SpawnDetached, KeepsEnvironmentAndFolderButNotStdinSessionOrSignalState) {
    // The masks are read by the shell itself: a program it started to read them could run
    // while the shell still blocks every signal around its fork.
    auto probe = script("probe", R"(exec 3>"$out"
readlink /proc/$$/fd/0 >&3
pwd >&3
echo "$PROBE_VALUE" >&3
set -- $(cat /proc/$$/stat)
{ [ "$1" = "$6" ] && echo "leads its session" || echo "in the parent's session"; } >&3
while read -r name mask; do
  case $name in SigBlk:|SigIgn:) echo "$mask" ;; esac
done </proc/$$/status >&3
exec 3>&-)");
    ScopedEnv value("PROBE_VALUE", "from the parent");
    // What this thread blocks or ignores must not reach the started program.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
    auto old_pipe_handler = std::signal(SIGPIPE, SIG_IGN);
    auto started = spawn_detached({probe.string()});
    std::signal(SIGPIPE, old_pipe_handler);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ASSERT_TRUE(started);

    auto output = wait_for_output();
    ASSERT_TRUE(output);
    auto lines = lines_of(*output);
    ASSERT_EQ(lines.size(), 6u) << *output;
    EXPECT_EQ(lines[0], "/dev/null");
    EXPECT_EQ(lines[1], fs::current_path().string());
    EXPECT_EQ(lines[2], "from the parent");
    EXPECT_EQ(lines[3], "leads its session");
    EXPECT_FALSE(holds_signal(lines[4], SIGUSR1)) << "blocked: " << lines[4];
    EXPECT_FALSE(holds_signal(lines[5], SIGPIPE)) << "ignored: " << lines[5];
}

// A descriptor of this process that lacks close-on-exec, as the toolkit's and the web engine's
// may, must still not reach the started program.
TEST_F(SpawnDetached, PassesNoDescriptorBeyondTheStandardThree) {
    const fs::path marker = folder_.path() / "held-by-the-parent";
    std::ofstream(marker) << "x";
    const int held = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(held, 3);
    auto probe = script("list-fds", R"(for fd in /proc/$$/fd/*; do
  readlink "$fd"
done > "$out")");
    auto started = spawn_detached({probe.string()});
    ::close(held);
    ASSERT_TRUE(started);
    auto output = wait_for_output();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->find(marker.string()), std::string::npos) << *output;
}

TEST_F(SpawnDetached, EndedProgramIsReaped) {
    ASSERT_TRUE(spawn_detached({recorder().string(), "done"}));
    ASSERT_TRUE(wait_for_output());
    eventually([] { return children_of_this_process().empty(); });
    for (const auto& child : children_of_this_process())
        EXPECT_NE(child.state, 'Z') << "zombie child " << child.pid;
}

TEST_F(SpawnDetached, ReportsLaunchErrors) {
    auto not_executable = folder_.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ScopedEnv path("PATH", folder_.path().string());
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"no-such-program"}, "No such file or directory (os error 2)"},
        {{(folder_.path() / "missing").string(), "x"}, "No such file or directory (os error 2)"},
        {{not_executable.string()}, "Permission denied (os error 13)"},
        {{"not-executable"}, "Permission denied (os error 13)"},
        {{folder_.path().string()}, "Permission denied (os error 13)"},
        {{}, "Invalid argument (os error 22)"},
        {{"sh", std::string("a\0b", 3)}, "Invalid argument (os error 22)"},
    };
    for (const auto& [argv, error] : cases) {
        auto started = spawn_detached(argv);
        ASSERT_FALSE(started) << (argv.empty() ? "" : argv[0]);
        EXPECT_EQ(started.error(), error);
    }
}

TEST_F(SpawnDetached, FindProgramLooksWhereTheLaunchLooks) {
    auto not_executable = folder_.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    fs::create_directories(folder_.path() / "later" / "a-folder");
    std::ofstream(folder_.path() / "later" / "second") << "#!/bin/sh\n";
    std::ofstream(folder_.path() / "a-folder") << "#!/bin/sh\n";
    ScopedEnv path("PATH", "/no/such/folder:" + (folder_.path() / "later").string() + ":" +
                               folder_.path().string());
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"not-executable", not_executable},
        {"second", folder_.path() / "later" / "second"},
        // A folder of that name is no program: the search goes on.
        {"a-folder", folder_.path() / "a-folder"},
        {"no-such-program", std::nullopt},
        {"", std::nullopt},
        {not_executable.string(), not_executable},
        {(folder_.path() / "missing").string(), std::nullopt},
        {"./no-such-program", std::nullopt},
    };
    for (const auto& [name, found] : cases)
        EXPECT_EQ(find_program(name), found) << name;
}

TEST(FindProgram, WithoutPathSearchesTheSystemsDefaultPath) {
    ScopedEnv path("PATH", std::nullopt);
    auto found = find_program("sh");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), "sh");
}

TEST_F(SpawnDetached, OpenUrlHandsTheWholeUrlToXdgOpen) {
    script("xdg-open", "printf '%s\\0' \"$@\" > \"$out\"");
    ScopedEnv path("PATH", folder_.path().string());
    const std::string url = "https://example.org/a b?x=1&y=\"2\"|3";
    ASSERT_TRUE(open_url(url));
    EXPECT_EQ(wait_for_output(), nul_joined({url}));
}

TEST(OpenUrl, WithoutXdgOpenReportsTheLaunchError) {
    testing_support::TempFolder empty;
    ScopedEnv path("PATH", empty.path().string());
    auto opened = open_url("https://example.org");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST(OsErrorText, NamesMessageAndCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

} // namespace
} // namespace nesk::platform
