// KDE Plasma's shortcut daemon (org.kde.kglobalaccel), where the desktop portal of Plasma keeps
// the shortcuts it binds for a program: one component per program, named after its app id or,
// for a program without one, after its portal session's token. The portal binds a shortcut id
// the component already holds to the key stored there, not to the preferred trigger, and its
// answer names a trigger even when the daemon gave the key to another program; these calls fill
// those gaps. Every call is made only where the daemon runs (it is never started for them) and
// answers on the event-loop thread; where it does not run, each answers as for an empty daemon.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace nesk::dbus::kglobalaccel {

// Whether a component's name is one that earlier versions of this program made, one per portal
// session ("nesk" and a number), which keep the keys they were given.
bool earlier_component_name(std::string_view name);

// Clears the components of earlier sessions of the program: their shortcuts that no session
// holds any more are removed, and so are the components left empty.
void clear_earlier_components(GDBusConnection* bus, std::function<void()> done);

// Drops what the component keeps for these shortcut ids, so that the next binding of them takes
// its preferred trigger.
void forget_shortcuts(GDBusConnection* bus, const std::string& component,
                      const std::vector<std::string>& ids, std::function<void()> done);

// The shortcut ids of the component that have no key.
void shortcuts_without_key(GDBusConnection* bus, const std::string& component,
                           std::function<void(std::vector<std::string>)> done);

} // namespace nesk::dbus::kglobalaccel
