// A system-tray icon (freedesktop system-tray protocol).
#pragma once

#include <functional>
#include <string>

#include "toolkit/image.hpp"

namespace tk {

// A freedesktop system-tray icon.
class TrayIcon {
  public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    void SetImage(Image image);
    const Image& image() const { return image_; }
    void SetHint(const std::string& hint);
    const std::string& Hint() const { return hint_; }
    void SetVisible(bool visible);
    bool Visible() const;
    bool Embedded() const;
    // Delivers a button release as the tray does; only the left button (1) runs OnClick.
    void ButtonReleased(unsigned button);
    std::function<void()> OnClick;
    void* status_icon() const { return status_icon_; }

  private:
    void* status_icon_;  // GtkStatusIcon
    Image image_;
    std::string hint_;
};

}  // namespace tk
