/*
 * Builds a GTK message dialog from a request and runs it with gtk_dialog_run. Each ModalResult
 * value serves as its button's response id, so the response maps straight back to a result. When a
 * test answerer is set, it either schedules an idle callback that answers once the dialog's loop
 * is running, or returns Pending. A Pending dialog goes on g_pending_boxes, where AnswerMessageBox
 * answers the innermost one later. MessageBox removes its own entry from g_pending_boxes after its
 * loop ends, however the dialog was closed.
 */
#include "toolkit/message_box.hpp"

#include <gtk/gtk.h>

#include <vector>

#include "toolkit/application.hpp"
#include "toolkit/form.hpp"

namespace tk {

namespace {

MessageBoxAnswerer g_answerer;
// Boxes the answerer left pending, innermost last.
std::vector<GtkWidget*> g_pending_boxes;

GtkMessageType message_type(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return GTK_MESSAGE_ERROR;
        case MessageIcon::Question:
            return GTK_MESSAGE_QUESTION;
        case MessageIcon::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageIcon::Information:
            break;
    }
    return GTK_MESSAGE_INFO;
}

// Pending and Closed have no stock label of their own, so they get the Close label.
const char* button_label(ModalResult r) {
    switch (r) {
        case ModalResult::OK:
            return GTK_STOCK_OK;
        case ModalResult::Cancel:
            return GTK_STOCK_CANCEL;
        case ModalResult::Yes:
            return GTK_STOCK_YES;
        case ModalResult::No:
            return GTK_STOCK_NO;
        default:
            return GTK_STOCK_CLOSE;
    }
}

struct PendingAnswer {
    GtkWidget* dialog;
    ModalResult answer;
};

}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    g_answerer = std::move(answerer);
}

// The dialog is popped before the response is sent, so one AnswerMessageBox call never answers the
// same box twice.
bool AnswerMessageBox(ModalResult answer) {
    if (g_pending_boxes.empty()) return false;
    GtkWidget* dialog = g_pending_boxes.back();
    g_pending_boxes.pop_back();
    gtk_dialog_response(GTK_DIALOG(dialog), static_cast<gint>(answer));
    return true;
}

ModalResult MessageBox(const MessageBoxRequest& request) {
    GtkWindow* parent = nullptr;
    if (Form* main = Application::main_form(); main && main->Visible())
        parent = GTK_WINDOW(main->window());
    // The text is shown as given; GTK's label treats each carriage return as a line break.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(request.icon),
                                               GTK_BUTTONS_NONE, "%s", request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Every result from OK to Closed has a response id of 1 or more, which lets the cast at the
    // end recover it.
    for (ModalResult b : request.buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), button_label(b), static_cast<gint>(b));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(request.default_button));

    PendingAnswer pending{dialog, ModalResult::Pending};
    if (g_answerer) {
        pending.answer = g_answerer(request);
        if (pending.answer == ModalResult::Pending) {
            g_pending_boxes.push_back(dialog);
        } else {
            // Answer from inside the dialog's own loop, so the box is really up when answered.
            g_idle_add(
                +[](gpointer data) -> gboolean {
                    auto* p = static_cast<PendingAnswer*>(data);
                    gtk_dialog_response(GTK_DIALOG(p->dialog), static_cast<gint>(p->answer));
                    return FALSE;
                },
                &pending);
        }
    }
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::erase(g_pending_boxes, dialog);
    gtk_widget_destroy(dialog);
    // Pending is 0, and GTK uses negative ids such as GTK_RESPONSE_DELETE_EVENT when the window is
    // closed, so both of these map to Closed.
    if (response <= 0) return ModalResult::Closed;  // closed without choosing a button
    return static_cast<ModalResult>(response);
}

}  // namespace tk
