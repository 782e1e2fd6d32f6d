// The application definition: identity, window table, embedded page table, global page scripts,
// access list and default window icon. Generated at build time from desktop/nesk.json and web/;
// constant data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace nesk::shell {

struct WindowConfig {
    std::string_view label;
    std::string_view url; // page path under the private origin, without a leading "/"
    std::string_view title;
    double width;
    double height;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible;
    bool decorations;
    bool always_on_top;
    bool skip_taskbar;
    bool resizable;
};

struct PageFile {
    std::string_view path;                    // begins with "/"
    std::string_view content_type;            // by the file's kind
    std::span<const std::uint8_t> compressed; // Brotli
};

// A page file's bytes, decompressed for each request.
struct PageBody {
    std::string_view content_type;
    std::string bytes;
};

class PageTable {
  public:
    explicit PageTable(std::span<const PageFile> files) : files_(files) {}
    // The file stored under exactly this path, decompressed; none for any other path.
    std::optional<PageBody> get(std::string_view path) const;
    std::span<const PageFile> files() const { return files_; }

  private:
    std::span<const PageFile> files_; // sorted by path
};

// One shell command granted to pages: "plugin:GROUP|COMMAND" for the windows named.
struct AllowedCommand {
    std::string_view name;
    std::span<const std::string_view> windows;
};

struct AppDefinition {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
    std::span<const WindowConfig> windows; // in creation order
    PageTable pages;
    // Injected into every page at document start, in this order: the first defines the page API
    // object, the second adds the shortcut service's group to it.
    std::span<const std::string_view> page_scripts;
    std::span<const AllowedCommand> allowed_commands;
    std::optional<Icon> default_window_icon;

    // Whether the shell command is granted to the window with this label.
    bool allows(std::string_view command, std::string_view window_label) const;
};

// The application identifier, which names the data folder; the same as the definition's.
std::string_view application_identifier();

// Builds the definition from the embedded page table; runs on the start-up thread.
AppDefinition build_app_context(std::span<const PageFile> embedded_pages);

// The embedded page table generated from web/.
std::span<const PageFile> embedded_pages();

} // namespace nesk::shell
