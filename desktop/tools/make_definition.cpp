// make-definition CONFIG OUTPUT
//
// Reads the application definition's configuration (desktop/nesk.json), the page files it names
// the shell's page scripts and its window icon, and writes one C++ source with the definition as
// constant data: identity, window table, the page table (every file Brotli-compressed), the page
// scripts as text, the granted shell commands and the icon's RGBA pixels. Any fault in the
// configuration or a missing file fails the build.
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
template <class T> using Result = std::expected<T, std::string>;
using std::unexpected;

// ---- The configuration as read -------------------------------------------------------------

struct Window {
    std::string label;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool visible = false;
    bool decorations = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = false;
};

struct Page {
    std::string path; // begins with "/"
    std::string content_type;
    std::vector<std::uint8_t> compressed;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Definition {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::vector<Window> windows;
    std::vector<Page> pages; // sorted by path
    // The scripts the shell injects into every page before its own, in injection order.
    std::vector<std::string> page_scripts;
    std::vector<std::string> command_windows;
    std::vector<std::string> commands; // "plugin:GROUP|COMMAND", in the configuration's order
    Icon window_icon;
};

// ---- Reading JSON objects strictly -----------------------------------------------------------

// Reads the members of one JSON object by key; every member must be read, so that a misspelt
// key fails the build instead of silently taking a default.
class ObjectReader {
  public:
    ObjectReader(const Json& object, std::string where)
        : object_(object), where_(std::move(where)) {}

    Result<void> read(const std::string& key, std::string& out) {
        auto value = member(key);
        if (!value) return unexpected(value.error());
        if (!(*value)->is_string() || (*value)->get_ref<const std::string&>().empty())
            return unexpected(fault(key, "a non-empty text"));
        out = (*value)->get<std::string>();
        return {};
    }

    // Sizes: positive numbers.
    Result<void> read(const std::string& key, double& out) {
        auto value = member(key);
        if (!value) return unexpected(value.error());
        if (!(*value)->is_number() || (*value)->get<double>() <= 0)
            return unexpected(fault(key, "a positive number"));
        out = (*value)->get<double>();
        return {};
    }

    // A size that may be left out.
    Result<void> read(const std::string& key, std::optional<double>& out) {
        if (!object_.contains(key)) return {};
        out.emplace();
        return read(key, *out);
    }

    Result<void> read(const std::string& key, bool& out) {
        auto value = member(key);
        if (!value) return unexpected(value.error());
        if (!(*value)->is_boolean()) return unexpected(fault(key, "true or false"));
        out = (*value)->get<bool>();
        return {};
    }

    Result<void> read(const std::string& key, std::vector<std::string>& out) {
        auto value = member(key);
        if (!value) return unexpected(value.error());
        if (!(*value)->is_array()) return unexpected(fault(key, "an array of texts"));
        for (const auto& entry : **value) {
            if (!entry.is_string()) return unexpected(fault(key, "an array of texts"));
            out.push_back(entry.get<std::string>());
        }
        return {};
    }

    Result<const Json*> object(const std::string& key) { return of_kind(key, &Json::is_object); }
    Result<const Json*> array(const std::string& key) { return of_kind(key, &Json::is_array); }

    Result<void> no_other_keys() const {
        for (const auto& [key, value] : object_.items())
            if (!read_.contains(key)) return unexpected(where_ + ": unknown key \"" + key + "\"");
        return {};
    }

  private:
    Result<const Json*> member(const std::string& key) {
        auto found = object_.find(key);
        if (found == object_.end()) return unexpected(where_ + ": \"" + key + "\" is missing");
        read_.insert(key);
        return &*found;
    }

    Result<const Json*> of_kind(const std::string& key, bool (Json::*test)() const noexcept) {
        auto value = member(key);
        if (!value) return unexpected(value.error());
        if (!((*value)->*test)()) return unexpected(fault(key, "of another kind"));
        return *value;
    }

    std::string fault(const std::string& key, const std::string& wanted) const {
        return where_ + ": \"" + key + "\" must be " + wanted;
    }

    const Json& object_;
    std::string where_;
    std::set<std::string> read_;
};

// The first failure of a series of reads, or success.
Result<void> first_failure(std::initializer_list<Result<void>> steps) {
    for (const auto& step : steps)
        if (!step) return step;
    return {};
}

// ---- Checks on the constant texts -----------------------------------------------------------

bool is_one_of(char c, std::string_view allowed) {
    return allowed.find(c) != allowed.npos;
}

bool all_chars(std::string_view text, std::string_view allowed) {
    return !text.empty() &&
           std::ranges::all_of(text, [&](char c) { return is_one_of(c, allowed); });
}

constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

bool is_name(std::string_view text, std::string_view separators) {
    return !text.empty() && is_one_of(text.front(), lower) &&
           all_chars(text, std::string(lower) + std::string(digits) + std::string(separators));
}

// MAJOR.MINOR.PATCH, each a number without a leading zero.
bool is_semantic_version(std::string_view text) {
    int parts = 0;
    for (std::size_t start = 0; start <= text.size(); ++parts) {
        auto end = std::min(text.find('.', start), text.size());
        auto part = text.substr(start, end - start);
        if (!all_chars(part, digits) || (part.size() > 1 && part.front() == '0')) return false;
        start = end + 1;
    }
    return parts == 3;
}

// Two or more dot-separated segments of letters, digits and hyphens.
bool is_reverse_domain(std::string_view text) {
    const std::string allowed =
        std::string(lower) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + std::string(digits) + "-";
    int segments = 0;
    for (std::size_t start = 0; start <= text.size(); ++segments) {
        auto end = std::min(text.find('.', start), text.size());
        if (!all_chars(text.substr(start, end - start), allowed)) return false;
        start = end + 1;
    }
    return segments >= 2;
}

// ---- Files -----------------------------------------------------------------------------------

Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return unexpected(path.string() + ": cannot be read");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return unexpected(path.string() + ": cannot be read");
    return bytes.str();
}

Result<void> write_file(const fs::path& path, const std::string& text) {
    // Written beside the target and renamed, so a failed run leaves no half file behind that a
    // later build would take as current.
    auto partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return unexpected(partial.string() + ": cannot be written");
    }
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) return unexpected(path.string() + ": " + error.message());
    return {};
}

Result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) return unexpected("too large to compress");
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               &size, out.data()))
        return unexpected("Brotli compression failed");
    out.resize(size);
    return out;
}

Result<std::string> content_type_of(std::string_view path) {
    struct Kind {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Kind kinds[] = {{".html", "text/html"},
                                     {".js", "text/javascript"},
                                     {".css", "text/css"},
                                     {".woff2", "font/woff2"}};
    auto extension = fs::path(path).extension().string();
    for (const auto& kind : kinds)
        if (extension == kind.extension) return std::string(kind.content_type);
    return unexpected(std::string(path) + ": no content type for this kind of file");
}

Result<Page> read_page(const fs::path& frontend, const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.find("..") != path.npos ||
        path.find("//") != path.npos || path.back() == '/')
        return unexpected("pages: \"" + path + "\" must be a file path that begins with \"/\"");
    auto content_type = content_type_of(path);
    if (!content_type) return unexpected(content_type.error());
    auto bytes = read_file(frontend / path.substr(1));
    if (!bytes) return unexpected("page " + path + " is missing: " + bytes.error());
    auto compressed = brotli_compress(*bytes);
    if (!compressed) return unexpected(path + ": " + compressed.error());
    return Page{path, *content_type, std::move(*compressed)};
}

struct PixbufRelease {
    void operator()(GdkPixbuf* image) const { g_object_unref(image); }
};
struct GErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using PixbufHandle = std::unique_ptr<GdkPixbuf, PixbufRelease>;

Result<PixbufHandle> load_image(const fs::path& path) {
    GError* raw_error = nullptr;
    PixbufHandle image(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    std::unique_ptr<GError, GErrorRelease> error(raw_error);
    if (!image) return unexpected(path.string() + ": " + (error ? error->message : "unreadable"));
    if (!gdk_pixbuf_get_has_alpha(image.get()))
        image.reset(gdk_pixbuf_add_alpha(image.get(), FALSE, 0, 0, 0));
    if (!image || gdk_pixbuf_get_colorspace(image.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(image.get()) != 8 ||
        gdk_pixbuf_get_n_channels(image.get()) != 4)
        return unexpected(path.string() + ": not convertible to 8-bit RGBA");
    return image;
}

// Four bytes a pixel, rows from the top, without the row padding of the decoded image.
Result<Icon> read_icon(const fs::path& path) {
    auto image = load_image(path);
    if (!image) return unexpected(image.error());
    Icon icon{gdk_pixbuf_get_width(image->get()), gdk_pixbuf_get_height(image->get()), {}};
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(image->get()));
    const auto row_bytes = static_cast<std::size_t>(icon.width) * 4;
    const guint8* pixels = gdk_pixbuf_read_pixels(image->get());
    for (int row = 0; row < icon.height; ++row) {
        const guint8* start = pixels + static_cast<std::size_t>(row) * stride;
        icon.rgba.insert(icon.rgba.end(), start, start + row_bytes);
    }
    return icon;
}

// ---- Reading the configuration ---------------------------------------------------------------

Result<Window> read_window(const Json& entry, std::size_t index) {
    const std::string where = "windows[" + std::to_string(index) + "]";
    if (!entry.is_object()) return unexpected(where + ": must be an object");
    ObjectReader in(entry, where);
    Window window;
    auto read = first_failure({
        in.read("label", window.label),
        in.read("url", window.url),
        in.read("title", window.title),
        in.read("width", window.width),
        in.read("height", window.height),
        in.read("minWidth", window.min_width),
        in.read("minHeight", window.min_height),
        in.read("visible", window.visible),
        in.read("decorations", window.decorations),
        in.read("alwaysOnTop", window.always_on_top),
        in.read("skipTaskbar", window.skip_taskbar),
        in.read("resizable", window.resizable),
        in.no_other_keys(),
    });
    if (!read) return unexpected(read.error());
    // The shell and the native side find windows by label; a label is a plain lower-case name.
    if (!is_name(window.label, "_-"))
        return unexpected(where + ": label \"" + window.label + "\" must be a lower-case name");
    return window;
}

Result<std::vector<Window>> read_windows(const Json& entries, const std::vector<Page>& pages) {
    std::vector<Window> windows;
    std::set<std::string> labels;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto window = read_window(entries[i], i);
        if (!window) return unexpected(window.error());
        if (!labels.insert(window->label).second)
            return unexpected("windows: label \"" + window->label + "\" appears twice");
        const bool page_exists = std::ranges::any_of(
            pages, [&](const Page& page) { return page.path == "/" + window->url; });
        if (!page_exists)
            return unexpected("windows: url \"" + window->url + "\" is none of the pages");
        windows.push_back(std::move(*window));
    }
    if (windows.empty()) return unexpected("windows: none defined");
    return windows;
}

Result<std::vector<Page>> read_pages(const fs::path& frontend,
                                     const std::vector<std::string>& paths) {
    std::vector<Page> pages;
    for (const auto& path : paths) {
        auto page = read_page(frontend, path);
        if (!page) return unexpected(page.error());
        pages.push_back(std::move(*page));
    }
    std::ranges::sort(pages, {}, &Page::path);
    auto twice = std::ranges::adjacent_find(pages, {}, &Page::path);
    if (twice != pages.end()) return unexpected("pages: \"" + twice->path + "\" appears twice");
    return pages;
}

Result<std::vector<std::string>> read_page_scripts(const fs::path& base,
                                                   const std::vector<std::string>& paths) {
    if (paths.empty()) return unexpected("pageScripts: names no script");
    std::vector<std::string> scripts;
    for (const auto& path : paths) {
        auto text = read_file(base / path);
        if (!text) return unexpected("page script " + path + " is missing: " + text.error());
        if (text->empty()) return unexpected("page script " + path + " is empty");
        scripts.push_back(std::move(*text));
    }
    return scripts;
}

Result<void> read_access(const Json& access, const std::vector<Window>& windows,
                         Definition& definition) {
    ObjectReader in(access, "access");
    auto& labels = definition.command_windows;
    if (auto listed = in.read("windows", labels); !listed) return listed;
    auto groups = in.object("granted");
    if (!groups) return unexpected(groups.error());
    if (auto rest = in.no_other_keys(); !rest) return rest;
    if (labels.empty()) return unexpected("access: \"windows\" names no window");
    for (const auto& label : labels) {
        if (std::ranges::none_of(windows, [&](const Window& w) { return w.label == label; }))
            return unexpected("access: window \"" + label + "\" is not in the window table");
        if (std::ranges::count(labels, label) > 1)
            return unexpected("access: window \"" + label + "\" appears twice");
    }

    ObjectReader granted(**groups, "access.granted");
    for (const auto& [group, _] : (*groups)->items()) {
        if (!is_name(group, "-")) return unexpected("access: group \"" + group + "\" is no name");
        std::vector<std::string> commands;
        if (auto listed = granted.read(group, commands); !listed) return listed;
        for (const auto& command : commands) {
            auto name = "plugin:" + group + "|" + command;
            if (!is_name(command, "_"))
                return unexpected("access: \"" + name + "\" must be snake case");
            if (std::ranges::count(definition.commands, name) > 0)
                return unexpected("access: \"" + name + "\" appears twice");
            definition.commands.push_back(std::move(name));
        }
    }
    return {};
}

Result<void> check_identity(const Definition& definition) {
    if (!is_semantic_version(definition.version))
        return unexpected("version \"" + definition.version + "\" is not MAJOR.MINOR.PATCH");
    if (!is_reverse_domain(definition.identifier))
        return unexpected("identifier \"" + definition.identifier +
                          "\" is not a reverse-domain name");
    return {};
}

// The package's icon files are not embedded, but a missing one is still a broken definition.
Result<void> check_icon_files(const fs::path& base, const std::vector<std::string>& icons) {
    for (const auto& icon : icons)
        if (!fs::is_regular_file(base / icon)) return unexpected("icon " + icon + " is missing");
    return {};
}

Result<Definition> read_definition(const fs::path& config_path) {
    auto text = read_file(config_path);
    if (!text) return unexpected(text.error());
    Json config = Json::parse(*text, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        return unexpected("not a JSON object (or not valid JSON)");
    const fs::path base = config_path.parent_path();
    ObjectReader in(config, "configuration");
    Definition d;
    std::string frontend, window_icon;
    std::vector<std::string> page_paths, page_script_paths, icon_files;
    auto read = first_failure({
        in.read("product", d.product_name),
        in.read("version", d.version),
        in.read("identifier", d.identifier),
        in.read("package", d.package_name),
        in.read("frontend", frontend),
        in.read("pages", page_paths),
        in.read("pageScripts", page_script_paths),
        in.read("icons", icon_files),
        in.read("windowIcon", window_icon),
    });
    if (!read) return unexpected(read.error());
    if (auto identity = check_identity(d); !identity) return unexpected(identity.error());
    if (auto icons = check_icon_files(base, icon_files); !icons) return unexpected(icons.error());

    auto pages = read_pages(base / frontend, page_paths);
    if (!pages) return unexpected(pages.error());
    d.pages = std::move(*pages);

    auto page_scripts = read_page_scripts(base, page_script_paths);
    if (!page_scripts) return unexpected(page_scripts.error());
    d.page_scripts = std::move(*page_scripts);

    auto window_entries = in.array("windows");
    if (!window_entries) return unexpected(window_entries.error());
    auto windows = read_windows(**window_entries, d.pages);
    if (!windows) return unexpected(windows.error());
    d.windows = std::move(*windows);

    auto icon = read_icon(base / window_icon);
    if (!icon) return unexpected(icon.error());
    d.window_icon = std::move(*icon);

    auto access = in.object("access");
    if (!access) return unexpected(access.error());
    if (auto granted = read_access(**access, d.windows, d); !granted)
        return unexpected(granted.error());
    if (auto rest = in.no_other_keys(); !rest) return unexpected(rest.error());
    return d;
}

// ---- Writing the C++ source ------------------------------------------------------------------

std::string cpp_text(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        }
    }
    return out + "\"";
}

std::string cpp_number(double value) {
    char digits_buffer[32];
    auto [end, error] = std::to_chars(std::begin(digits_buffer), std::end(digits_buffer), value);
    std::string out(digits_buffer, end);
    if (out.find_first_of(".e") == out.npos) out += ".0";
    return out;
}

std::string cpp_optional_number(const std::optional<double>& value) {
    return value ? cpp_number(*value) : "std::nullopt";
}

std::string cpp_flag(bool value) {
    return value ? "true" : "false";
}

std::string cpp_bytes(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    std::string out = "constexpr std::uint8_t " + std::string(name) + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        out += (i % 16 == 0) ? "\n    " : " ";
        out += hex;
    }
    return out + "\n};\n";
}

std::string cpp_windows(const std::vector<Window>& windows) {
    std::string out = "constexpr WindowConfig window_table[] = {\n";
    for (const auto& w : windows) {
        out += "    {.label = " + cpp_text(w.label) + ", .url = " + cpp_text(w.url) +
               ", .title = " + cpp_text(w.title) + ",\n     .width = " + cpp_number(w.width) +
               ", .height = " + cpp_number(w.height) +
               ", .min_width = " + cpp_optional_number(w.min_width) +
               ", .min_height = " + cpp_optional_number(w.min_height) +
               ",\n     .visible = " + cpp_flag(w.visible) +
               ", .decorations = " + cpp_flag(w.decorations) +
               ", .always_on_top = " + cpp_flag(w.always_on_top) +
               ", .skip_taskbar = " + cpp_flag(w.skip_taskbar) +
               ", .resizable = " + cpp_flag(w.resizable) + "},\n";
    }
    return out + "};\n";
}

std::string cpp_pages(const std::vector<Page>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size(); ++i)
        out += "// " + pages[i].path + "\n" +
               cpp_bytes("page_" + std::to_string(i), pages[i].compressed);
    out += "\nconstexpr PageFile page_files[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
        out += "    {" + cpp_text(pages[i].path) + ", " + cpp_text(pages[i].content_type) +
               ", page_" + std::to_string(i) + "},\n";
    return out + "};\n";
}

std::string cpp_page_scripts(const std::vector<std::string>& scripts) {
    std::string out = "constexpr std::string_view page_script_texts[] = {\n";
    for (const auto& script : scripts)
        out += "    {" + cpp_text(script) + ", " + std::to_string(script.size()) + "},\n";
    return out + "};\n";
}

// Nothing when no command is granted: C++ has no empty arrays.
std::string cpp_access(const Definition& d) {
    if (d.commands.empty()) return "";
    std::string out = "constexpr std::string_view command_windows[] = {";
    for (const auto& label : d.command_windows)
        out += cpp_text(label) + ", ";
    out += "};\n\nconstexpr AllowedCommand granted_commands[] = {\n";
    for (const auto& name : d.commands)
        out += "    {" + cpp_text(name) + ", command_windows},\n";
    return out + "};\n\n";
}

std::string cpp_source(const Definition& d) {
    std::string out =
        "// Written by make-definition from desktop/nesk.json and the page files; do not edit.\n"
        "#include <cstdint>\n#include <optional>\n#include <span>\n#include <string_view>\n\n"
        "#include \"shell/definition_data.h\"\n\n"
        "namespace nesk::shell {\nnamespace {\n\n";
    out += cpp_pages(d.pages) + "\n" + cpp_page_scripts(d.page_scripts) + "\n" +
           cpp_windows(d.windows) + "\n" + cpp_access(d);
    out += cpp_bytes("icon_pixels", d.window_icon.rgba);
    out += "\n} // namespace\n\n"
           "std::span<const PageFile> embedded_pages() { return page_files; }\n\n"
           "namespace definition_data {\n\n"
           "const Identity identity{" +
           cpp_text(d.product_name) + ", " + cpp_text(d.version) + ", " + cpp_text(d.identifier) +
           ", " + cpp_text(d.package_name) +
           "};\n\n"
           "std::span<const WindowConfig> windows() { return window_table; }\n\n"
           "std::span<const std::string_view> page_scripts() { return page_script_texts; }\n\n"
           "std::span<const AllowedCommand> allowed_commands() {\n";
    out += d.commands.empty() ? "    return {};\n" : "    return granted_commands;\n";
    out += "}\n\nIcon default_window_icon() { return {" + std::to_string(d.window_icon.width) +
           ", " + std::to_string(d.window_icon.height) +
           ", icon_pixels}; }\n\n"
           "} // namespace definition_data\n} // namespace nesk::shell\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-definition CONFIG OUTPUT\n");
        return 2;
    }
    const fs::path config = argv[1];
    auto definition = read_definition(config);
    if (!definition) {
        std::fprintf(stderr, "make-definition: %s: %s\n", config.c_str(),
                     definition.error().c_str());
        return 1;
    }
    if (auto written = write_file(argv[2], cpp_source(*definition)); !written) {
        std::fprintf(stderr, "make-definition: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
