/*
 * Builds GTK 2 widgets for controls described by design rectangles, scaling each rectangle by
 * DesignScale and putting the widget at a fixed spot in its parent's GtkFixed client area. Every
 * control gets an explicit absolute font through set_font. Editable controls route their change
 * signals through UserChanges, so handlers run only for user edits, under guarded, which reports
 * escaped exceptions. Containers find controls by name recursively and build GTK focus chains from
 * tab order, with a group box taking part through its separate client area and its own chain.
 */
#include "toolkit/controls.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "toolkit/application.hpp"
#include "toolkit/scale.hpp"

namespace tk {

namespace {

// The designs' default font: 8 points at their 96 dpi.
const Font kDesignFont{"Sans", 8 * 96 / 72.0, false};

// fixed_size false skips the size request, so the widget keeps its natural size inside the fixed
// layout.
void place(Container& parent, GtkWidget* widget, const Bounds& design, bool fixed_size = true) {
    Bounds b = scaled(design);
    if (fixed_size) gtk_widget_set_size_request(widget, b.width, b.height);
    gtk_fixed_put(GTK_FIXED(parent.client()), widget, b.left, b.top);
    gtk_widget_show(widget);
}

// Every control carries its font itself, as an absolute pixel size: neither a gtkrc, nor the
// desktop's font setting, nor Pango's resolution can then change the text in a fixed layout.
void set_font(GtkWidget* widget, const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(
        desc, font.family.empty() ? kDesignFont.family.c_str() : font.family.c_str());
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // A zero or negative height falls back to the design default, 8 × 96 / 72 ≈ 10.67 px; the
    // result is scaled and multiplied by PANGO_SCALE because absolute sizes are given in Pango
    // units.
    double px = font.pixel_height > 0 ? font.pixel_height : kDesignFont.pixel_height;
    pango_font_description_set_absolute_size(desc, px * DesignScale() * PANGO_SCALE);
    gtk_widget_modify_font(widget, desc);
    pango_font_description_free(desc);
}

}  // namespace

Bounds scaled(const Bounds& design) {
    double s = DesignScale();
    return {scale_position(design.left, s), scale_position(design.top, s),
            scale_size(design.width, s), scale_size(design.height, s)};
}

Control::Control(std::string name, GtkWidget* widget, int tab_order, bool tab_stop)
    : widget_(widget), name_(std::move(name)), tab_order_(tab_order), tab_stop_(tab_stop) {
    gtk_widget_set_name(widget_, name_.c_str());
}

void Control::SetFocus() {
    gtk_widget_grab_focus(widget_);
}

bool Control::Focused() const {
    GtkWidget* top = gtk_widget_get_toplevel(widget_);
    // A widget not yet inside a window is its own toplevel, which is not a GtkWindow, so the
    // answer is false.
    return GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == widget_;
}

Control* Container::FindControl(const std::string& name) {
    for (auto& c : controls_) {
        // Pre-order depth-first: each control is checked, then a group box's own controls before
        // the next sibling, so with repeated names the first found in that order wins.
        if (c->name() == name) return c.get();
        if (auto* box = dynamic_cast<Container*>(c.get()))
            if (Control* found = box->FindControl(name)) return found;
    }
    return nullptr;
}

void Container::ApplyTabOrder() {
    std::vector<Control*> order;
    // Controls with a negative tab order or no tab stop are left out of the chain and are not
    // reached by keyboard navigation.
    for (auto& c : controls_)
        if (c->tab_stop() && c->tab_order() >= 0) order.push_back(c.get());
    // stable_sort keeps equal tab orders in the order added; e.g. A, B, C with orders 2, 0, 2 give
    // B, A, C.
    std::stable_sort(order.begin(), order.end(),
                     [](Control* a, Control* b) { return a->tab_order() < b->tab_order(); });
    GList* chain = nullptr;
    for (Control* c : order) {
        // A group box takes part through its client area, which holds its own chain.
        auto* box = dynamic_cast<Container*>(c);
        chain = g_list_append(chain, box ? box->client() : c->widget());
        if (box) box->ApplyTabOrder();
    }
    // GTK copies the list into its own focus chain, so the local list can be freed right after.
    gtk_container_set_focus_chain(GTK_CONTAINER(client_), chain);
    g_list_free(chain);
}

Label::Label(Container& parent, std::string name, Bounds bounds, const std::string& caption,
             int bold_font_px, bool centred)
    : Control(std::move(name), gtk_label_new(caption.c_str()), -1, false) {
    // A positive bold_font_px gives a bold font of that height in the default family; otherwise
    // the plain design font.
    set_font(widget_, bold_font_px > 0 ? Font{"", double(bold_font_px), true} : kDesignFont);
    if (centred) {
        // Centred text needs the requested width from place, or the label would shrink to its text
        // and have nothing to centre in.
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

void UserChanges::connect_user_changes(GtkWidget* widget, const char* signal) {
    g_signal_connect(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* changes = static_cast<UserChanges*>(self);
                         // setting_ is true only during program_set, so signals raised by program
                         // changes are ignored; a control without a handler ignores them too.
                         if (changes->setting_ || !changes->OnChange) return;
                         guarded([&] { changes->OnChange(); });
                     }),
                     this);
}

Edit::Edit(Container& parent, std::string name, Bounds bounds, int tab_order,
           const std::string& text, bool read_only, bool tab_stop)
    : Control(std::move(name), gtk_entry_new(), tab_order, tab_stop) {
    gtk_entry_set_text(GTK_ENTRY(widget_), text.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(widget_), !read_only);
    set_font(widget_, kDesignFont);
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

SpinEdit::SpinEdit(Container& parent, std::string name, Bounds bounds, int tab_order, int min,
                   int max, int value)
    : Control(std::move(name), gtk_spin_button_new_with_range(min, max, 1), tab_order, true),
      min_(min),
      max_(max) {
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget_), 0);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(widget_), TRUE);
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(widget_), GTK_UPDATE_IF_VALID);
    set_font(widget_, kDesignFont);
    // Set before the signal is connected, and clamped to [min, max] like every later program-set
    // value.
    SetValue(value);
    connect_user_changes(widget_, "value-changed");
    place(parent, widget_, bounds);
}

int SpinEdit::Value() const {
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget_));
}

void SpinEdit::SetValue(int64_t value) {
    // Clamping in 64 bits before narrowing keeps out-of-range values from wrapping: 5000000000
    // with max 100 becomes 100.
    int clamped = static_cast<int>(std::clamp<int64_t>(value, min_, max_));
    program_set([&] { gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_), clamped); });
}

CheckBox::CheckBox(Container& parent, std::string name, Bounds bounds, int tab_order,
                   const std::string& caption, bool checked)
    : Control(std::move(name), gtk_check_button_new_with_label(caption.c_str()), tab_order, true) {
    // A check button draws its caption in a child label, so the font goes on that child.
    set_font(gtk_bin_get_child(GTK_BIN(widget_)), kDesignFont);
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

Button::Button(Container& parent, std::string name, Bounds bounds, int tab_order,
               const std::string& caption, const Font* font)
    : Control(std::move(name), gtk_button_new_with_label(caption.c_str()), tab_order, true) {
    set_font(gtk_bin_get_child(GTK_BIN(widget_)), font ? *font : kDesignFont);
    g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* button = static_cast<Button*>(self);
                         // Click emits this same signal, so a programmatic click also runs OnClick
                         // under guarded.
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
    // The reference keeps the modifier style alive after gtk_button_set_label drops the old child,
    // so it can be put on the new label.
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

GroupBox::GroupBox(Container& parent, std::string name, Bounds bounds, int tab_order,
                   const std::string& caption, int client_width, int client_height)
    : Control(std::move(name), gtk_frame_new(caption.c_str()), tab_order, true) {
    set_font(gtk_frame_get_label_widget(GTK_FRAME(widget_)), kDesignFont);
    place(parent, widget_, bounds);
    // The client area lies over the frame, inset by the frame's border at the sides and bottom
    // and by its caption at the top, so child positions are exact whatever the theme draws.
    int side = (bounds.width - client_width) / 2;
    int top = bounds.height - client_height - side;
    Bounds client = scaled({bounds.left + side, bounds.top + top, client_width, client_height});
    // The client is a sibling of the frame in the parent's client area, not its child, placed over
    // the frame's interior.
    client_ = gtk_fixed_new();
    gtk_widget_set_name(client_, (this->name() + ".client").c_str());
    gtk_widget_set_size_request(client_, client.width, client.height);
    gtk_fixed_put(GTK_FIXED(parent.client()), client_, client.left, client.top);
    gtk_widget_show(client_);
}

std::string GroupBox::Caption() const {
    return gtk_frame_get_label(GTK_FRAME(widget_));
}

ProgressBar::ProgressBar(Container& parent, std::string name, Bounds bounds, int tab_order, int min,
                         int max, int position, int step)
    : Control(std::move(name), gtk_progress_bar_new(), tab_order, false),
      min_(min),
      max_(max),
      position_(position),
      step_(step) {
    // Never focusable, and never in the tab chain since it is not a tab stop.
    gtk_widget_set_can_focus(widget_, FALSE);
    set_font(widget_, kDesignFont);
    Redraw();
    place(parent, widget_, bounds);
}

void ProgressBar::SetMin(int value) {
    min_ = value;
    // E.g. min 0, max 10, position 8, then SetMin(20): max becomes 20 and the position is clamped
    // up to 20.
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
    // A zero-width range gives 0 instead of dividing by zero.
    if (max_ <= min_) return 0.0;
    return (static_cast<double>(position_) - min_) / (static_cast<double>(max_) - min_);
}

void ProgressBar::Redraw() {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), Fraction());
}

Memo::Memo(Container& parent, std::string name, Bounds bounds, int tab_order,
           const std::vector<std::string>& lines)
    : Control(std::move(name), gtk_scrolled_window_new(nullptr, nullptr), tab_order, true),
      view_(gtk_text_view_new()) {
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget_), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget_), GTK_SHADOW_IN);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    // Read-only, but the user can still select and copy.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view_), TRUE);
    set_font(view_, kDesignFont);
    std::string text;
    // Lines are joined with newlines and no trailing one, which Lines splits back the same way.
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
    // The returned copy is newly allocated by GTK, so it is copied into a std::string and freed.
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
        // Every newline splits, keeping empty pieces: "a\n\nb" gives "a", "", "b", and empty text
        // gives one empty line.
        size_t nl = text.find('\n', begin);
        lines.push_back(
            text.substr(begin, nl == std::string::npos ? std::string::npos : nl - begin));
        if (nl == std::string::npos) break;
        begin = nl + 1;
    }
    return lines;
}

}  // namespace tk
