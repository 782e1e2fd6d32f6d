// AppState: the one database connection behind its mutex.
#pragma once

#include <mutex>

#include "shell/state.h"
#include "store/store.h"

namespace nesk::app {

struct AppState {
    explicit AppState(store::Database database) : db(std::move(database)) {}
    std::mutex mutex;
    store::Database db;
};

} // namespace nesk::app

template <> struct nesk::shell::StateName<nesk::app::AppState> {
    static constexpr const char* value = "nesk_desktop_lib::AppState";
};
