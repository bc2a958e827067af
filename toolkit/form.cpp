#include "toolkit/form.hpp"

#include <gtk/gtk.h>

#include "toolkit/application.hpp"
#include "toolkit/pixbuf.hpp"
#include "toolkit/scale.hpp"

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
    const double scale = DesignScale();
    client_width = scale_size(client_width, scale);
    client_height = scale_size(client_height, scale);
    client_ = gtk_fixed_new();
    gtk_widget_set_size_request(client_, client_width, client_height);
    gtk_container_add(GTK_CONTAINER(window_), client_);
    gtk_widget_show(client_);
    // A fixed size the window manager can see: minimum and maximum both the client size.
    GdkGeometry size{};
    size.min_width = size.max_width = client_width;
    size.min_height = size.max_height = client_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &size,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // Tell the window manager which functions and title-bar buttons apply: move, close and, for
    // the main border, minimise; never maximise or resize.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         auto* form = static_cast<Form*>(self);
                         int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
                         int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
                         if (form->border_ == BorderStyle::Single) {
                             functions |= GDK_FUNC_MINIMIZE;
                             decorations |= GDK_DECOR_MINIMIZE;
                         }
                         GdkWindow* window = gtk_widget_get_window(w);
                         gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
                         gdk_window_set_decorations(window,
                                                    static_cast<GdkWMDecoration>(decorations));
                     }),
                     this);
    // Some window managers maximise or go full screen on request regardless of the hints; the
    // layout is fixed, so such a state is handed straight back.
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState* e, gpointer) -> gboolean {
                         if (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)
                             gtk_window_unfullscreen(GTK_WINDOW(w));
                         if (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
                             gtk_window_unmaximize(GTK_WINDOW(w));
                         return FALSE;
                     }),
                     nullptr);
    // Where the user leaves the window is where it comes back after being hidden.
    g_signal_connect(window_, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer self) -> gboolean {
                         static_cast<Form*>(self)->remember_position();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

void Form::remember_position() {
    if (!gtk_widget_get_mapped(window_)) return;
    GdkWindow* w = gtk_widget_get_window(window_);
    if (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED) return;
    gtk_window_get_position(GTK_WINDOW(window_), &position_x_, &position_y_);
    has_position_ = true;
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
    } else if (!gtk_widget_get_visible(window_) && has_position_) {
        // Centred only the first time; afterwards where the user left it.
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
        gtk_window_move(GTK_WINDOW(window_), position_x_, position_y_);
    }
    gtk_widget_show(window_);
    if (active_control_) active_control_->SetFocus();
}

void Form::Hide() {
    remember_position();
    gtk_widget_hide(window_);
}

void Form::Minimize() {
    remember_position();
    gtk_window_iconify(GTK_WINDOW(window_));
}

bool Form::Visible() const {
    return gtk_widget_get_visible(window_);
}

void Form::BringToFront() {
    Show();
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
