#include "platform/platform.h"
#include "platform/text.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace nesk::platform {
namespace {

struct DirClose {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirClose>;

bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

// Links are never followed: a link to a folder is listed as a file.
bool is_real_folder(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISDIR(info.st_mode);
}

struct SortKey {
    bool is_dir;
    std::string lowered;
};

bool compare_dir_entries(const SortKey& a, const SortKey& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.lowered < b.lowered; // std::string compares as unsigned bytes
}

} // namespace

std::vector<DirEntry> list_directory(const std::string& path) {
    // A NUL would silently cut the path short and list some other folder.
    if (path.find('\0') != std::string::npos) return {};
    DirStream dir(opendir(path.c_str()));
    if (!dir) return {};
    std::vector<DirEntry> entries;
    // The stream's end and a failed read both stop here, keeping what was read before.
    while (const dirent* entry = readdir(dir.get())) {
        if (is_dot_entry(entry->d_name)) continue;
        entries.push_back({to_valid_utf8(entry->d_name), is_real_folder(dir.get(), *entry)});
    }
    return entries;
}

std::vector<DirEntry> sorted_dir_entries(std::vector<DirEntry> entries) {
    std::vector<std::pair<SortKey, DirEntry>> keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries) {
        SortKey key{entry.is_dir, to_lower_full(entry.name)};
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::ranges::stable_sort(keyed, compare_dir_entries, &std::pair<SortKey, DirEntry>::first);
    std::vector<DirEntry> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, entry] : keyed)
        sorted.push_back(std::move(entry));
    return sorted;
}

} // namespace nesk::platform
