#include "toolkit/controls.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "toolkit/application.hpp"

namespace tk {

namespace {

void place(Container& parent, GtkWidget* widget, const Bounds& b, bool fixed_size = true) {
    if (fixed_size) gtk_widget_set_size_request(widget, b.width, b.height);
    gtk_fixed_put(GTK_FIXED(parent.client()), widget, b.left, b.top);
    gtk_widget_show(widget);
}

void set_font(GtkWidget* widget, const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    if (!font.family.empty()) pango_font_description_set_family(desc, font.family.c_str());
    if (font.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    if (font.pixel_height > 0)
        pango_font_description_set_absolute_size(desc, font.pixel_height * PANGO_SCALE);
    gtk_widget_modify_font(widget, desc);
    pango_font_description_free(desc);
}

}  // namespace

// ---- Control and Container ----

Control::Control(Container& parent, std::string name, GtkWidget* widget, Bounds bounds,
                 int tab_order, bool tab_stop)
    : widget_(widget),
      parent_(parent),
      name_(std::move(name)),
      bounds_(bounds),
      tab_order_(tab_order),
      tab_stop_(tab_stop) {
    gtk_widget_set_name(widget_, name_.c_str());
}

void Control::SetFocus() {
    gtk_widget_grab_focus(widget_);
}

bool Control::Focused() const {
    GtkWidget* top = gtk_widget_get_toplevel(widget_);
    return GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == widget_;
}

Control* Container::FindControl(const std::string& name) {
    for (auto& c : controls_) {
        if (c->name() == name) return c.get();
        if (auto* box = dynamic_cast<Container*>(c.get()))
            if (Control* found = box->FindControl(name)) return found;
    }
    return nullptr;
}

void Container::ApplyTabOrder() {
    std::vector<Control*> order;
    for (auto& c : controls_)
        if (c->tab_stop() && c->tab_order() >= 0) order.push_back(c.get());
    std::stable_sort(order.begin(), order.end(),
                     [](Control* a, Control* b) { return a->tab_order() < b->tab_order(); });
    GList* chain = nullptr;
    for (Control* c : order) {
        // A group box takes part through its client area, which holds its own chain.
        auto* box = dynamic_cast<Container*>(c);
        chain = g_list_append(chain, box ? box->client() : c->widget());
        if (box) box->ApplyTabOrder();
    }
    gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
    g_list_free(chain);
}

// ---- Label ----

Label::Label(Container& parent, std::string name, Bounds bounds, const std::string& caption,
             int bold_font_px, bool centred)
    : Control(parent, std::move(name), gtk_label_new(caption.c_str()), bounds, -1, false) {
    if (bold_font_px > 0) set_font(widget_, Font{"", bold_font_px, true});
    if (centred) {
        gtk_misc_set_alignment(GTK_MISC(widget_), 0.5f, 0.0f);
        place(parent, widget_, bounds);
    } else {
        // Labels size themselves to their caption.
        gtk_misc_set_alignment(GTK_MISC(widget_), 0.0f, 0.0f);
        place(parent, widget_, bounds, false);
    }
}

std::string Label::Caption() const {
    return gtk_label_get_text(GTK_LABEL(widget_));
}

// ---- UserChanges ----

void UserChanges::connect_user_changes(GtkWidget* widget, const char* signal) {
    g_signal_connect(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* changes = static_cast<UserChanges*>(self);
                         if (changes->setting_ || !changes->OnChange) return;
                         guarded([&] { changes->OnChange(); });
                     }),
                     this);
}

// ---- Edit ----

Edit::Edit(Container& parent, std::string name, Bounds bounds, int tab_order,
           const std::string& text, bool read_only, bool tab_stop)
    : Control(parent, std::move(name), gtk_entry_new(), bounds, tab_order, tab_stop) {
    gtk_entry_set_text(GTK_ENTRY(widget_), text.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(widget_), !read_only);
    connect_user_changes(widget_, "changed");
    place(parent, widget_, bounds);
}

std::string Edit::Text() const {
    return gtk_entry_get_text(GTK_ENTRY(widget_));
}
void Edit::SetText(const std::string& text) {
    program_set([&] { gtk_entry_set_text(GTK_ENTRY(widget_), text.c_str()); });
}
bool Edit::ReadOnly() const {
    return !gtk_editable_get_editable(GTK_EDITABLE(widget_));
}

// ---- SpinEdit ----

SpinEdit::SpinEdit(Container& parent, std::string name, Bounds bounds, int tab_order, int min,
                   int max, int value)
    : Control(parent, std::move(name), gtk_spin_button_new_with_range(min, max, 1), bounds,
              tab_order, true),
      min_(min),
      max_(max) {
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget_), 0);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(widget_), TRUE);
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(widget_), GTK_UPDATE_IF_VALID);
    SetValue(value);
    connect_user_changes(widget_, "value-changed");
    place(parent, widget_, bounds);
}

int SpinEdit::Value() const {
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget_));
}

void SpinEdit::SetValue(int64_t value) {
    int clamped = static_cast<int>(std::clamp<int64_t>(value, min_, max_));
    program_set([&] { gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_), clamped); });
}

// ---- CheckBox ----

CheckBox::CheckBox(Container& parent, std::string name, Bounds bounds, int tab_order,
                   const std::string& caption, bool checked)
    : Control(parent, std::move(name), gtk_check_button_new_with_label(caption.c_str()), bounds,
              tab_order, true) {
    SetChecked(checked);
    connect_user_changes(widget_, "toggled");
    place(parent, widget_, bounds);
}

bool CheckBox::Checked() const {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_));
}
void CheckBox::SetChecked(bool checked) {
    program_set([&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), checked); });
}
std::string CheckBox::Caption() const {
    return gtk_button_get_label(GTK_BUTTON(widget_));
}

// ---- Button ----

Button::Button(Container& parent, std::string name, Bounds bounds, int tab_order,
               const std::string& caption, const Font* font)
    : Control(parent, std::move(name), gtk_button_new_with_label(caption.c_str()), bounds,
              tab_order, true) {
    if (font) set_font(gtk_bin_get_child(GTK_BIN(widget_)), *font);
    g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* button = static_cast<Button*>(self);
                         if (button->OnClick) guarded([&] { button->OnClick(); });
                     }),
                     this);
    place(parent, widget_, bounds);
}

std::string Button::Caption() const {
    return gtk_button_get_label(GTK_BUTTON(widget_));
}

void Button::SetCaption(const std::string& caption) {
    // Setting the label replaces the child label widget; keep its own font.
    GtkWidget* old_child = gtk_bin_get_child(GTK_BIN(widget_));
    GtkRcStyle* style = old_child ? gtk_widget_get_modifier_style(old_child) : nullptr;
    if (style) g_object_ref(style);
    gtk_button_set_label(GTK_BUTTON(widget_), caption.c_str());
    if (style) {
        gtk_widget_modify_style(gtk_bin_get_child(GTK_BIN(widget_)), style);
        g_object_unref(style);
    }
}

void Button::Click() {
    gtk_button_clicked(GTK_BUTTON(widget_));
}

// ---- GroupBox ----

GroupBox::GroupBox(Container& parent, std::string name, Bounds bounds, int tab_order,
                   const std::string& caption, int client_width, int client_height)
    : Control(parent, std::move(name), gtk_frame_new(caption.c_str()), bounds, tab_order, true) {
    place(parent, widget_, bounds);
    // The client area lies over the frame, inset by the frame's border at the sides and bottom
    // and by its caption at the top, so child positions are exact whatever the theme draws.
    int side = (bounds.width - client_width) / 2;
    int top = bounds.height - client_height - side;
    client_ = gtk_fixed_new();
    gtk_widget_set_name(client_, (this->name() + ".client").c_str());
    gtk_widget_set_size_request(client_, client_width, client_height);
    gtk_fixed_put(GTK_FIXED(parent.client()), client_, bounds.left + side, bounds.top + top);
    gtk_widget_show(client_);
}

std::string GroupBox::Caption() const {
    return gtk_frame_get_label(GTK_FRAME(widget_));
}

// ---- ProgressBar ----

ProgressBar::ProgressBar(Container& parent, std::string name, Bounds bounds, int tab_order, int min,
                         int max, int position, int step)
    : Control(parent, std::move(name), gtk_progress_bar_new(), bounds, tab_order, false),
      min_(min),
      max_(max),
      position_(position),
      step_(step) {
    gtk_widget_set_can_focus(widget_, FALSE);
    Redraw();
    place(parent, widget_, bounds);
}

void ProgressBar::SetMin(int value) {
    min_ = value;
    if (max_ < min_) max_ = min_;
    position_ = std::clamp(position_, min_, max_);
    Redraw();
}

void ProgressBar::SetMax(int value) {
    max_ = value;
    if (min_ > max_) min_ = max_;
    position_ = std::clamp(position_, min_, max_);
    Redraw();
}

void ProgressBar::SetPosition(int value) {
    position_ = std::clamp(value, min_, max_);
    Redraw();
}

double ProgressBar::Fraction() const {
    if (max_ <= min_) return 0.0;
    return (static_cast<double>(position_) - min_) / (static_cast<double>(max_) - min_);
}

void ProgressBar::Redraw() {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), Fraction());
}

// ---- Memo ----

Memo::Memo(Container& parent, std::string name, Bounds bounds, int tab_order,
           const std::vector<std::string>& lines)
    : Control(parent, std::move(name), gtk_scrolled_window_new(nullptr, nullptr), bounds, tab_order,
              true),
      view_(gtk_text_view_new()) {
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget_), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget_), GTK_SHADOW_IN);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    // Read-only, but the user can still select and copy.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view_), TRUE);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), text.c_str(),
                             static_cast<gint>(text.size()));
    gtk_container_add(GTK_CONTAINER(widget_), view_);
    gtk_widget_show(view_);
    place(parent, widget_, bounds);
}

std::string Memo::Text() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* raw = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string text = raw;
    g_free(raw);
    return text;
}

std::vector<std::string> Memo::Lines() const {
    std::vector<std::string> lines;
    std::string text = Text();
    size_t begin = 0;
    for (;;) {
        size_t nl = text.find('\n', begin);
        lines.push_back(
            text.substr(begin, nl == std::string::npos ? std::string::npos : nl - begin));
        if (nl == std::string::npos) break;
        begin = nl + 1;
    }
    return lines;
}

// ---- Image ----

Image::Image(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}
Image::~Image() {
    if (pixbuf_) g_object_unref(pixbuf_);
}
Image::Image(Image&& other) noexcept : pixbuf_(std::exchange(other.pixbuf_, nullptr)) {}
Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        if (pixbuf_) g_object_unref(pixbuf_);
        pixbuf_ = std::exchange(other.pixbuf_, nullptr);
    }
    return *this;
}

Image Image::FromIconFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Unable to open file \"" + path + "\"");
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            throw std::runtime_error("Unable to read file \"" + path + "\"");
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        // An icon file is small; a huge one is not an icon we can use.
        if (bytes.size() > (16u << 20)) break;
    }
    close(fd);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (loader) {
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                          bytes.size(), nullptr);
        ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
        if (ok && (pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))) g_object_ref(pixbuf);
        g_object_unref(loader);
    }
    if (!pixbuf) throw std::runtime_error("\"" + path + "\" is not a readable icon file");
    return Image(pixbuf);
}

int Image::width() const {
    return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0;
}
int Image::height() const {
    return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0;
}

// ---- Form ----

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
    gtk_window_set_icon(GTK_WINDOW(window_), image.pixbuf());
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

// ---- Timer ----

namespace {
bool g_manual_ticks = false;
}

void Timer::SetManualTicksForTesting(bool manual) {
    g_manual_ticks = manual;
}

Timer::~Timer() {
    if (source_) g_source_remove(source_);
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (source_) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (enabled) source_ = g_timeout_add(interval_, &Timer::on_tick, this);
}

int Timer::on_tick(void* self) {
    auto* timer = static_cast<Timer*>(self);
    unsigned source = timer->source_;
    if (timer->OnTimer && !g_manual_ticks) guarded([&] { timer->OnTimer(); });
    // The handler may have disabled or restarted the timer; only a live source continues.
    return timer->source_ == source && source != 0;
}

// ---- TrayIcon ----

TrayIcon::TrayIcon() : status_icon_(gtk_status_icon_new()) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), FALSE);
    g_signal_connect(status_icon_, "button-release-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) {
                         static_cast<TrayIcon*>(self)->ButtonReleased(event->button);
                         return TRUE;
                     }),
                     this);
}

TrayIcon::~TrayIcon() {
    g_object_unref(status_icon_);
}

void TrayIcon::SetImage(Image image) {
    image_ = std::move(image);
    gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(status_icon_), image_.pixbuf());
}

void TrayIcon::SetHint(const std::string& hint) {
    hint_ = hint;
    gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(status_icon_),
                                     hint.empty() ? nullptr : hint.c_str());
}

void TrayIcon::SetVisible(bool visible) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), visible);
}

bool TrayIcon::Visible() const {
    return gtk_status_icon_get_visible(GTK_STATUS_ICON(status_icon_));
}
bool TrayIcon::Embedded() const {
    return gtk_status_icon_is_embedded(GTK_STATUS_ICON(status_icon_));
}

void TrayIcon::ButtonReleased(unsigned button) {
    if (button == 1 && OnClick) guarded([&] { OnClick(); });
}

}  // namespace tk
