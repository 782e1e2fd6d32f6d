#include "shell/definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace nesk::shell {
namespace {

class DefinitionTest : public ::testing::Test {
  protected:
    AppDefinition definition = build_app_context(embedded_pages());
};

std::string read_web_file(std::string_view path) {
    std::ifstream in(std::filesystem::path(NESK_WEB_DIR) / path.substr(1), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct PageCase {
    std::string_view path;
    std::string_view content_type;
};

constexpr PageCase fixed_page_cases[] = {
    {"/renderer/index.html", "text/html"},
    {"/renderer/app.js", "text/javascript"},
    {"/renderer/autocomplete.js", "text/javascript"},
    {"/renderer/styles.css", "text/css"},
    {"/adder/index.html", "text/html"},
    {"/adder/adder.js", "text/javascript"},
    {"/picker/index.html", "text/html"},
    {"/picker/picker.js", "text/javascript"},
    {"/dist/styles.css", "text/css"},
    {"/dist/basecoat.js", "text/javascript"},
};

struct PageFileCase {
    std::string path;
    std::string content_type;
};

// The ten page files, and the font files that the stylesheet build puts beside the stylesheet.
std::vector<PageFileCase> all_page_cases() {
    std::vector<PageFileCase> cases;
    for (const auto& page : fixed_page_cases)
        cases.push_back({std::string(page.path), std::string(page.content_type)});
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(NESK_WEB_DIR) / "dist/files"))
        cases.push_back({"/dist/files/" + entry.path().filename().string(), "font/woff2"});
    return cases;
}

const std::vector<PageFileCase> page_cases = all_page_cases();

TEST_F(DefinitionTest, PageTableHoldsExactlyThePageFiles) {
    std::vector<std::string_view> stored, expected;
    for (const auto& file : definition.pages.files())
        stored.push_back(file.path);
    for (const auto& page : page_cases)
        expected.push_back(page.path);
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected); // sorted, as the lookup needs
}

TEST_F(DefinitionTest, EveryPageDecompressesToItsFileUnderWeb) {
    for (const auto& page : page_cases) {
        SCOPED_TRACE(page.path);
        auto body = definition.pages.get(page.path);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(body->content_type, page.content_type);
        const auto file = read_web_file(page.path);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(body->bytes, file);
        // Stored compressed, not as the plain bytes.
        auto stored = std::ranges::find(definition.pages.files(), page.path, &PageFile::path);
        EXPECT_NE(std::string_view(reinterpret_cast<const char*>(stored->compressed.data()),
                                   stored->compressed.size()),
                  file);
    }
}

// The page API object's script, then the shortcut service's group, as their files hold them.
TEST_F(DefinitionTest, PageScriptsAreTheShellsScriptFilesInInjectionOrder) {
    auto file = [](std::string_view name) {
        std::ifstream in(std::filesystem::path(NESK_SRC_DIR) / "shell" / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    ASSERT_EQ(definition.page_scripts.size(), 2u);
    EXPECT_EQ(definition.page_scripts[0], file("page_api.js"));
    EXPECT_EQ(definition.page_scripts[1], file("shortcut_group.js"));
    EXPECT_NE(definition.page_scripts[0].find("Object.defineProperty(window, 'nesk'"),
              std::string_view::npos);
}

TEST_F(DefinitionTest, PathsThePageTableDoesNotHoldGiveNone) {
    for (std::string_view path :
         {"", "/", "/renderer/", "/renderer", "/nope.html", "renderer/index.html",
          "/renderer/index.html/", "/renderer/index.htm", "/RENDERER/index.html",
          "/renderer/index.html?x=1", "/renderer/../renderer/index.html",
          "//renderer/index.html"}) {
        EXPECT_FALSE(definition.pages.get(path).has_value()) << '"' << path << '"';
    }
}

TEST(PageTableTest, DamagedStoredBytesAreServedAsMissing) {
    // "/a" holds the first half of a real page's stream, "/b" a real stream with a byte after it.
    const auto real = embedded_pages().front().compressed;
    std::vector<std::uint8_t> cut(real.begin(), real.begin() + real.size() / 2);
    std::vector<std::uint8_t> trailing(real.begin(), real.end());
    trailing.push_back(0);
    const PageFile files[] = {{"/a", "text/html", cut}, {"/b", "text/html", trailing}};
    PageTable table(files);
    EXPECT_FALSE(table.get("/a").has_value());
    EXPECT_FALSE(table.get("/b").has_value());
}

TEST_F(DefinitionTest, AllowsGrantedCommandsOnlyToTheThreeWindows) {
    for (std::string_view label : {"main", "picker", "adder"}) {
        SCOPED_TRACE(label);
        for (std::string_view command :
             {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
              "plugin:event|emit_to", "plugin:window|is_visible"})
            EXPECT_TRUE(definition.allows(command, label)) << command;
        // Nothing that changes a window, and nothing of the shortcut service.
        for (std::string_view command :
             {"plugin:window|hide", "plugin:window|show", "plugin:window|close",
              "plugin:window|set_size", "plugin:webview|close", "plugin:shortcut|register",
              "plugin:event", "event|listen", "read_nesks", ""})
            EXPECT_FALSE(definition.allows(command, label)) << command;
    }
    for (std::string_view label : {"other", "Main", "", "main "})
        EXPECT_FALSE(definition.allows("plugin:event|listen", label)) << label;
}

TEST_F(DefinitionTest, AccessListGrantsEightyEightCommandsByGroup) {
    std::map<std::string, int> by_group;
    for (const auto& command : definition.allowed_commands) {
        SCOPED_TRACE(command.name);
        ASSERT_TRUE(command.name.starts_with("plugin:"));
        auto bar = command.name.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        ++by_group[std::string(command.name.substr(7, bar - 7))];
        std::vector<std::string_view> windows(command.windows.begin(), command.windows.end());
        EXPECT_EQ(windows, (std::vector<std::string_view>{"adder", "main", "picker"}));
    }
    EXPECT_EQ(definition.allowed_commands.size(), 88u);
    const std::map<std::string, int> expected = {{"app", 7},   {"event", 4},   {"image", 5},
                                                 {"menu", 22}, {"path", 8},    {"resources", 1},
                                                 {"tray", 11}, {"webview", 4}, {"window", 26}};
    EXPECT_EQ(by_group, expected);
}

TEST_F(DefinitionTest, DefaultWindowIconIsABlueCheckOnATransparentGround) {
    ASSERT_TRUE(definition.default_window_icon.has_value());
    const Icon& icon = *definition.default_window_icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto alpha = [&](int x, int y) {
        return icon.rgba[static_cast<std::size_t>(y * 32 + x) * 4 + 3];
    };
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    int opaque_blue = 0, soft = 0;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        const auto* p = &icon.rgba[i];
        if (p[3] == 255 && p[0] == 53 && p[1] == 174 && p[2] == 255) ++opaque_blue;
        if (p[3] > 0 && p[3] < 255) ++soft;
    }
    EXPECT_GT(opaque_blue, 20);
    EXPECT_GT(soft, 10); // anti-aliased edges
}

// WCAG's relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(double r, double g, double b) {
    auto linear = [](double channel) {
        channel /= 255;
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double contrast_ratio(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The tray shows the window icon on whatever the panel is: light, dark, or coloured, as waybar's
// default style, whose tray is a blue near the mark's own. On each, the pixels that stand out by
// the 3:1 that graphics need must still trace the mark: at least its outline's length, some 50
// pixels at this size.
TEST_F(DefinitionTest, TrayIconReadsOnLightDarkAndColouredPanels) {
    ASSERT_TRUE(definition.default_window_icon.has_value());
    const Icon& icon = *definition.default_window_icon;
    struct Panel {
        const char* name;
        double r, g, b;
    };
    const Panel panels[] = {
        {"white", 255, 255, 255},
        {"KDE Breeze light", 0xef, 0xf0, 0xf1},
        {"waybar's tray", 0x29, 0x80, 0xb9},
        {"waybar's bar", 0x2b, 0x30, 0x3b},
        {"mid grey", 0x80, 0x80, 0x80},
        {"black", 0, 0, 0},
        {"Breeze highlight", 0x3d, 0xae, 0xe9},
        {"Ubuntu orange", 0xe9, 0x54, 0x20},
    };
    for (const auto& panel : panels) {
        const double ground = relative_luminance(panel.r, panel.g, panel.b);
        int standing_out = 0;
        for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
            const auto* p = &icon.rgba[i];
            const double alpha = p[3] / 255.0;
            auto over = [&](double colour, double under) {
                return colour * alpha + under * (1 - alpha);
            };
            const double shown =
                relative_luminance(over(p[0], panel.r), over(p[1], panel.g), over(p[2], panel.b));
            if (contrast_ratio(shown, ground) >= 3) ++standing_out;
        }
        EXPECT_GE(standing_out, 50) << panel.name;
    }
}

TEST_F(DefinitionTest, IdentityAndWindowTable) {
    EXPECT_EQ(definition.product_name, "Nesk");
    EXPECT_EQ(definition.version, "1.0.0");
    EXPECT_EQ(definition.identifier, "com.nesk.desktop");
    EXPECT_EQ(definition.package_name, "nesk-desktop");

    const WindowConfig expected[] = {
        {"main", "renderer/index.html", "Nesk", 900, 700, 600, 400, true, true, false, false, true},
        {"picker", "picker/index.html", "Quick Pick", 420, 320, std::nullopt, std::nullopt, false,
         false, true, true, false},
        {"adder", "adder/index.html", "Quick Add", 420, 400, std::nullopt, std::nullopt, false,
         false, true, true, false},
    };
    auto fields = [](const WindowConfig& w) {
        return std::tie(w.label, w.url, w.title, w.width, w.height, w.min_width, w.min_height,
                        w.visible, w.decorations, w.always_on_top, w.skip_taskbar, w.resizable);
    };
    ASSERT_EQ(definition.windows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& w = definition.windows[i];
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(fields(w), fields(expected[i]));
        // Every window's page is in the table under "/" + url.
        EXPECT_TRUE(definition.pages.get("/" + std::string(w.url)).has_value());
    }
}

} // namespace
} // namespace nesk::shell
