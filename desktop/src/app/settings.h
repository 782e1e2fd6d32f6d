// The settings object as the native side reads it: the stored one, or the native side's own
// defaults when none is stored or it cannot be read.
#pragma once

#include <sqlite3.h>

#include "json/json.h"

namespace nesk::app {

json::Value load_settings(sqlite3* db);
json::Value default_settings();

} // namespace nesk::app
