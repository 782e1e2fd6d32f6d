// Nesk: a checklist for every calendar day, with notes, a tray icon and global hotkeys. The
// command line is not read.
#include "app/run.h"

int main() {
    nesk::app::run_app();
    return 0;
}
