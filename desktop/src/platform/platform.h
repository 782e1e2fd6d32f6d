// Operating-system services the core uses: the user's data folder, folder listings, Unicode
// lower-casing, starting programs and opening URLs.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nesk::platform {

// $XDG_DATA_HOME, else ~/.local/share; none when neither can be found.
std::optional<std::filesystem::path> user_data_dir();

struct DirEntry {
    std::string name; // UTF-8; bytes that are not UTF-8 become U+FFFD
    bool is_dir;      // a real folder only: links are never followed

    bool operator==(const DirEntry&) const = default;
};

// The entries as the directory stream gives them, "." and ".." skipped. A folder that cannot be
// opened gives none; an error while reading ends the listing with what was read.
std::vector<DirEntry> list_directory(const std::string& path);

// Folders first, then by the full lower case of the name compared byte by byte (a name before
// every longer name that begins with it); entries that tie keep their order.
std::vector<DirEntry> sorted_dir_entries(std::vector<DirEntry> entries);

// Full Unicode lower-case mapping of UTF-8 text (final sigma included).
std::string to_lower_full(std::string_view utf8);

// The words of UTF-8 text split at runs of Unicode white space; white space at either end makes
// no word.
std::vector<std::string> split_white_space(std::string_view utf8);

// UTF-8 text as UTF-16 code units (as JavaScript counts places in a string) and back; an
// ill-formed sequence or a lone surrogate becomes U+FFFD.
std::u16string utf16_of(std::string_view utf8);
std::string utf8_of(std::u16string_view utf16);

// Starts the program (searched on PATH) with the arguments, directly and without a shell, with
// this process's environment and working folder, not waited for and reaped when it ends.
// Fails with the system's message, " (os error ", the errno and ")" when it cannot start.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Where spawn_detached would look for the program: the name itself when it holds a "/", else
// the first folder of PATH (the system's default path when PATH is unset) that holds an entry of
// that name. None when there is no such entry, so that a program that cannot be found is told
// from one that was found and failed to start.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Hands the URL to the desktop's default handler for it, started detached.
std::expected<void, std::string> open_url(const std::string& url);

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

} // namespace nesk::platform
