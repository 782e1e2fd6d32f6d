// The constant parts of the application definition, written at build time by make-definition
// from desktop/nesk.json; only definition.cpp reads them.
#pragma once

#include <span>
#include <string_view>

#include "shell/definition.h"

namespace nesk::shell::definition_data {

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view package_name;
};

extern const Identity identity;
std::span<const WindowConfig> windows();
std::span<const std::string_view> page_scripts();
std::span<const AllowedCommand> allowed_commands();
Icon default_window_icon();

} // namespace nesk::shell::definition_data
