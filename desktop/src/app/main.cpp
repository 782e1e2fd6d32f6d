// Nesk: a checklist for every calendar day, with notes, a tray icon and global hotkeys. The
// command line only names the window that `--show` brings forward in the running program.
#include <cstdio>

#include "app/command_line.h"
#include "app/run.h"

int main(int argc, char** argv) {
    auto command = nesk::app::read_command_line(argc, argv);
    if (!command) {
        std::fprintf(stderr, "nesk: %s\n", command.error().c_str());
        return 2;
    }
    if (*command) return nesk::app::show_in_running_program(**command);
    return nesk::app::run_app();
}
