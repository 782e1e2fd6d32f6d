#include "shell/gtk/script_dialog.h"

#include <memory>

namespace nesk::shell {
namespace {

struct UnrefScriptDialog {
    void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};

// One open question: the page waits in its confirm() until close() has answered it. The dialog
// widget owns this; whichever comes first, an answer or the widget's end (its window closed with
// the page's), answers the page, once.
struct OpenQuestion {
    std::unique_ptr<WebKitScriptDialog, UnrefScriptDialog> question;

    void close(bool confirmed) {
        if (!question) return;
        webkit_script_dialog_confirm_set_confirmed(question.get(), confirmed);
        webkit_script_dialog_close(question.get());
        question.reset();
    }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    static_cast<OpenQuestion*>(data)->close(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
    std::unique_ptr<OpenQuestion> open(static_cast<OpenQuestion*>(data));
    open->close(false);
}

} // namespace

bool ask_in_own_dialog(GtkWindow* parent, WebKitScriptDialog* question, const std::string& title) {
    if (webkit_script_dialog_get_dialog_type(question) != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return false;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(question));
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // As the engine's own confirm(): Return answers OK, Escape Cancel.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto open = std::make_unique<OpenQuestion>();
    open->question.reset(webkit_script_dialog_ref(question));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), open.get());
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), open.release());
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

} // namespace nesk::shell
