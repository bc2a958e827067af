// Forms and controls with design properties, a thin layer over GTK 2. Positions are in pixels
// relative to the parent's client area, as in the window designs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tk {

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

// Design bounds as laid out on this screen (see scale.hpp); the same at 96 dpi.
Bounds scaled(const Bounds& design);

class Control {
  public:
    Control(std::string name, GtkWidget* widget, int tab_order, bool tab_stop);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    int tab_order() const { return tab_order_; }
    bool tab_stop() const { return tab_stop_; }
    void SetFocus();
    bool Focused() const;
    // The underlying widget, for the toolkit and its tests; handlers never use it.
    GtkWidget* widget() const { return widget_; }

  protected:
    GtkWidget* widget_;

  private:
    std::string name_;
    int tab_order_;
    bool tab_stop_;
};

// Something that places controls in a client area: a form or a group box.
class Container {
  public:
    virtual ~Container() = default;
    Control* FindControl(const std::string& name);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    GtkWidget* client() const { return client_; }

    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto control = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& ref = *control;
        controls_.push_back(std::move(control));
        return ref;
    }
    // Orders keyboard focus by tab order, skipping controls that are not tab stops.
    void ApplyTabOrder();

  protected:
    GtkWidget* client_ = nullptr;  // a GtkFixed
    std::vector<std::unique_ptr<Control>> controls_;
};

class Label : public Control {
  public:
    // bold_font_px > 0 gives an own bold font of that character height; centred spans the width.
    Label(Container& parent, std::string name, Bounds bounds, const std::string& caption,
          int bold_font_px = 0, bool centred = false);
    std::string Caption() const;
};

// A change handler that runs only for changes the user makes: values the program sets go
// through program_set, which keeps the handler quiet.
class UserChanges {
  public:
    std::function<void()> OnChange;

  protected:
    void connect_user_changes(GtkWidget* widget, const char* signal);
    template <class F>
    void program_set(F&& set) {
        setting_ = true;
        set();
        setting_ = false;
    }

  private:
    bool setting_ = false;
};

class Edit : public Control, public UserChanges {
  public:
    Edit(Container& parent, std::string name, Bounds bounds, int tab_order, const std::string& text,
         bool read_only = false, bool tab_stop = true);
    std::string Text() const;
    void SetText(const std::string& text);
    bool ReadOnly() const;
};

// Whole-number spin edit. Program-set values are clamped and never run OnChange; only changes
// the user makes (arrows, typing) do.
class SpinEdit : public Control, public UserChanges {
  public:
    SpinEdit(Container& parent, std::string name, Bounds bounds, int tab_order, int min, int max,
             int value);
    int Value() const;
    void SetValue(int64_t value);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }

  private:
    int min_, max_;
};

class CheckBox : public Control, public UserChanges {
  public:
    CheckBox(Container& parent, std::string name, Bounds bounds, int tab_order,
             const std::string& caption, bool checked);
    bool Checked() const;
    void SetChecked(bool checked);
    std::string Caption() const;
};

// A design font; the pixel height is that at 96 dpi. Empty or zero take the default font's.
struct Font {
    std::string family;
    double pixel_height = 0;
    bool bold = false;
};

class Button : public Control {
  public:
    Button(Container& parent, std::string name, Bounds bounds, int tab_order,
           const std::string& caption, const Font* font = nullptr);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // Runs OnClick as a user's click does.
    void Click();
    std::function<void()> OnClick;
};

// A frame with a caption whose client area holds its own controls.
class GroupBox : public Control, public Container {
  public:
    GroupBox(Container& parent, std::string name, Bounds bounds, int tab_order,
             const std::string& caption, int client_width, int client_height);
    std::string Caption() const;
};

// Integer range and position kept consistent: the position stays within [min, max], and a
// maximum set below the minimum pulls the minimum down to it (and the reverse).
class ProgressBar : public Control {
  public:
    ProgressBar(Container& parent, std::string name, Bounds bounds, int tab_order, int min, int max,
                int position, int step);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int Step() const { return step_; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    double Fraction() const;

  private:
    void Redraw();
    int min_, max_, position_, step_;
};

// Read-only multi-line text that wraps, with scroll bars only when needed.
class Memo : public Control {
  public:
    Memo(Container& parent, std::string name, Bounds bounds, int tab_order,
         const std::vector<std::string>& lines);
    std::string Text() const;
    std::vector<std::string> Lines() const;
    GtkWidget* text_view() const { return view_; }

  private:
    GtkWidget* view_;
};

}  // namespace tk
