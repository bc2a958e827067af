// A top-level window of fixed client size holding controls, shown normally or modally.
#pragma once

#include <functional>
#include <string>

#include "toolkit/controls.hpp"
#include "toolkit/image.hpp"
#include "toolkit/message_box.hpp"

typedef struct _GMainLoop GMainLoop;

namespace tk {

enum class BorderStyle { Single, ToolWindow };

class Form : public Container {
  public:
    Form(std::string name, const std::string& caption, int client_width, int client_height,
         BorderStyle border);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }
    std::string Caption() const;
    void SetIcon(const Image& image);
    void SetActiveControl(Control* control) { active_control_ = control; }

    // Centred on the desktop the first time, afterwards where the user last had it.
    void Show();
    void Hide();
    bool Visible() const;
    void BringToFront();
    // Iconifies the window: it stays listed by the window manager, on the taskbar.
    void Minimize();

    // Shows the form modally (other forms take no input, ticks go on) until Close().
    ModalResult ShowModal();
    // Asks to close, as the title-bar close button does.
    void Close();

    std::function<void()> OnCreate;
    std::function<void(bool& can_close)> OnCloseQuery;

    GtkWidget* window() const { return window_; }

  private:
    friend class Application;
    static int on_delete(GtkWidget*, void*, void* self);
    void remember_position();

    std::string name_;
    GtkWidget* window_;
    BorderStyle border_;
    Control* active_control_ = nullptr;
    bool shown_once_ = false;
    int position_x_ = 0, position_y_ = 0;  // the frame's top left corner on the screen
    bool has_position_ = false;
    GMainLoop* modal_loop_ = nullptr;
    ModalResult modal_result_ = ModalResult::Pending;
};

}  // namespace tk
