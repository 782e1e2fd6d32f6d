// Opening the store at start, where a store that cannot be opened ends the program.
#pragma once

#include "store/store.h"

namespace nesk::shell {
class App;
}

namespace nesk::app {

// open_store on the application's data folder; a failure writes "message: detail" to standard
// error, tells the user in a window when there is a display (store::start_failure_text), and
// ends the process with exit code 101.
store::Database init_database(shell::App& app);

} // namespace nesk::app
