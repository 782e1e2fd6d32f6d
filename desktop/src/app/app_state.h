// AppState: the one database connection behind its mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "shell/state_registry.h"
#include "store/store.h"

namespace nesk::app {

// Which days this connection has written, and when, so that a page can read only the days
// changed since its last read. The numbers count writes; they live as long as the process.
struct DayVersions {
    std::uint64_t now = 1;
    std::map<std::string, std::uint64_t, std::less<>> written;
    // The number at which another connection's write was last seen: it may have changed any day.
    std::uint64_t outside_write = 1;
    // The connection's PRAGMA data_version when last asked, which another connection's commit
    // changes.
    std::int64_t data_version = -1;
};

struct AppState {
    explicit AppState(store::Database database) : db(std::move(database)) {}
    // Recursive, so that the event loop can take it when it is free and then run a command's own
    // body, which takes it again, instead of waiting for it.
    std::recursive_mutex mutex;
    store::Database db;
    DayVersions versions; // under `mutex`
};

} // namespace nesk::app

template <> struct nesk::shell::StateName<nesk::app::AppState> {
    static constexpr const char* value = "nesk_desktop_lib::AppState";
};
