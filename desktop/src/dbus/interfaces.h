// The interfaces the program offers on the session bus, as the introspection XML of
// dbus/interfaces/, one file each, embedded at build time. Each text is one node with one
// interface.
#pragma once

#include <string_view>

namespace nesk::dbus::interfaces {

// com.nesk.desktop.Instance: what another start asks of the running program.
extern const std::string_view instance;
// org.kde.StatusNotifierItem: the tray item.
extern const std::string_view status_notifier_item;

} // namespace nesk::dbus::interfaces
