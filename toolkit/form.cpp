#include "toolkit/form.hpp"

#include <gtk/gtk.h>

#include "toolkit/application.hpp"
#include "toolkit/pixbuf.hpp"

namespace tk {

Form::Form(std::string name, const std::string& caption, int client_width, int client_height,
           BorderStyle border)
    : name_(std::move(name)), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), border_(border) {
    gtk_widget_set_name(window_, name_.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (border == BorderStyle::ToolWindow) {
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    }
    client_ = gtk_fixed_new();
    gtk_widget_set_size_request(client_, client_width, client_height);
    gtk_container_add(GTK_CONTAINER(window_), client_);
    gtk_widget_show(client_);
    // Tell the window manager which title-bar buttons apply: no maximise, no resize.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         auto* form = static_cast<Form*>(self);
                         int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
                         if (form->border_ == BorderStyle::Single) functions |= GDK_FUNC_MINIMIZE;
                         gdk_window_set_functions(gtk_widget_get_window(w),
                                                  static_cast<GdkWMFunction>(functions));
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

Form::~Form() {
    if (window_) gtk_widget_destroy(window_);
}

std::string Form::Caption() const {
    return gtk_window_get_title(GTK_WINDOW(window_));
}

void Form::SetIcon(const Image& image) {
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf_of(image));
}

void Form::Show() {
    if (!shown_once_) {
        ApplyTabOrder();
        shown_once_ = true;
    }
    gtk_widget_show(window_);
    if (active_control_) active_control_->SetFocus();
}

void Form::Hide() {
    gtk_widget_hide(window_);
}
bool Form::Visible() const {
    return gtk_widget_get_visible(window_);
}

void Form::BringToFront() {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

ModalResult Form::ShowModal() {
    if (Form* main = Application::main_form(); main && main != this)
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(main->window_));
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    modal_result_ = ModalResult::Pending;
    Show();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    modal_loop_ = loop;
    g_main_loop_run(loop);
    modal_loop_ = nullptr;
    g_main_loop_unref(loop);
    gtk_window_set_modal(GTK_WINDOW(window_), FALSE);
    Hide();
    return modal_result_;
}

void Form::Close() {
    if (modal_loop_) {
        // Closing a modal form only ends its modal showing; the form lives on, hidden.
        modal_result_ = ModalResult::Cancel;
        g_main_loop_quit(modal_loop_);
        return;
    }
    bool can_close = true;
    bool completed = false;
    guarded([&] {
        if (OnCloseQuery) OnCloseQuery(can_close);
        completed = true;
    });
    // An error in the close query leaves the close request unfinished.
    if (!completed || !can_close) return;
    Hide();
    if (Application::main_form() == this) Application::Terminate();
}

int Form::on_delete(GtkWidget*, void*, void* self) {
    static_cast<Form*>(self)->Close();
    return TRUE;  // the toolkit never destroys a form on its own
}

}  // namespace tk
