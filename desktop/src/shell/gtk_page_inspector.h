// The shell's page inspector on WebKitGTK, which test builds of the program are handed.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/gtk_app.h"

namespace nesk::shell {

class GtkPageWindow;

// The open window with this label, or none; called on the event-loop thread.
using PageWindowFinder = std::function<std::shared_ptr<GtkPageWindow>(std::string_view label)>;

std::unique_ptr<PageInspector> make_page_inspector(PageWindowFinder find);

} // namespace nesk::shell
