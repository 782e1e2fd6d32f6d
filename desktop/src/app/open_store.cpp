#include "app/open_store.h"

#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "shell/app.h"

namespace nesk::app {

store::Database init_database(shell::App& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) platform::fatal("failed to get app_data_dir: the system names no data folder");
    auto db = store::open_store(*data_dir);
    if (!db) {
        const std::string line = db.error().message + ": " + db.error().detail;
        app.fail_to_start(line, store::start_failure_text(db.error(), *data_dir / "app.db"));
    }
    return std::move(*db);
}

} // namespace nesk::app
