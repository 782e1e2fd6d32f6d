// The program's own dialog for a page's confirm(): a message dialog over the page's window, with
// the program's name as its title, in place of the web engine's, which is titled after the page.
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace nesk::shell {

// Takes the question of a confirm() on and answers it from a modal dialog over `parent`, without
// waiting for it here; false, leaving it to the engine, for a dialog of any other kind.
bool ask_in_own_dialog(GtkWindow* parent, WebKitScriptDialog* question, const std::string& title);

} // namespace nesk::shell
