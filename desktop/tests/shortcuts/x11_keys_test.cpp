#include "shortcuts/x11_keys.h"

#include "shortcuts/accelerator.h"

#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <optional>
#include <string_view>

namespace nesk::shortcuts {
namespace {

TEST(X11KeysymOf, NamesTheKeysymThatTheKeyboardMapLists) {
    struct Case {
        std::string_view key;
        std::optional<unsigned long> keysym;
    };
    const Case cases[] = {
        {"K", XK_k},
        {"A", XK_a},
        {"Z", XK_z},
        {"0", XK_0},
        {"9", XK_9},
        {"/", XK_slash},
        {"`", XK_grave},
        {"=", XK_equal},
        {"Plus", XK_plus},
        {"F1", XK_F1},
        {"F12", XK_F12},
        {"F24", XK_F24},
        {"Space", XK_space},
        {"Return", XK_Return},
        {"Backspace", XK_BackSpace},
        {"PageUp", XK_Prior},
        {"PageDown", XK_Next},
        {"Up", XK_Up},
        {"PrintScreen", XK_Print},
        {"MediaPlayPause", XF86XK_AudioPlay},
        {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
        {"Numpad0", XK_KP_0},
        {"NumpadEnter", XK_KP_Enter},
        // Characters beyond ASCII, by the keysym that keyboard maps list for their key.
        {"\xc3\xa9", XK_eacute},
        {"\xc3\x89", XK_eacute},
        {"\xd0\x96", XK_Cyrillic_zhe},
        {"\xe2\x82\xac", XK_EuroSign},
        // Names no key carries, and near misses of real ones.
        {"", std::nullopt},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"F01", std::nullopt},
        {"F1x", std::nullopt},
        {"Spacebar", std::nullopt},
        {"space", std::nullopt},
        {"\x7f", std::nullopt},
        {"\xc3", std::nullopt},
        {"\xc3\xa9\xc3\xa9", std::nullopt},
    };
    for (const auto& [key, keysym] : cases) {
        EXPECT_EQ(x11_keysym_of(key), keysym) << "key \"" << key << "\"";
    }
}

TEST(X11KeysymOf, KnowsEveryKeyThatTheParserNames) {
    for (std::string_view name : key_name_table()) {
        EXPECT_TRUE(x11_keysym_of(name).has_value()) << "key \"" << name << "\"";
    }
}

} // namespace
} // namespace nesk::shortcuts
