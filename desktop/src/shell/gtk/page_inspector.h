// Scripts run in the pages on WebKitGTK: the shell runs its own through evaluate_in_page, and
// test builds of the program are handed the page inspector built on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk/app.h"

namespace nesk::shell {

class GtkPageWindow;

// The open window with this label, or none; called on the event-loop thread.
using PageWindowFinder = std::function<std::shared_ptr<GtkPageWindow>(std::string_view label)>;

std::unique_ptr<PageInspector> make_page_inspector(PageWindowFinder find);

// Runs `body` as the body of an async function in the main world of the window's page; `done`
// gets the JSON text of the value it settles to, or the error text, once (also when the view
// goes away first). Called on the event-loop thread.
void evaluate_in_page(GtkPageWindow& window, const std::string& body, PageInspector::Answer done);

} // namespace nesk::shell
