#include "app/settings.h"

#include <cstddef>
#include <string>
#include <utility>

#include "hotkeys/hotkeys.h"
#include "store/store.h"

namespace nesk::app {

json::Value load_settings(sqlite3* db) {
    if (auto stored = store::load_settings(db)) return std::move(*stored);
    return default_settings();
}

json::Value default_settings() {
    // The hotkeys' defaults are the record's own, so the two can never disagree.
    json::Value hotkeys = json::Value::object();
    const auto defaults = hotkeys::default_hotkeys();
    for (std::size_t i = 0; i < hotkeys::hotkey_count; ++i)
        hotkeys[std::string(hotkeys::field_names[i])] = defaults.fields[i];
    return json::Value{
        {"hotkeys", std::move(hotkeys)}, {"theme", "light"}, {"highlightColor", "#6366f1"}};
}

} // namespace nesk::app
