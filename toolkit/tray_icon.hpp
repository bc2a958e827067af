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
    // Whether a tray holds the icon now. Embedding follows showing only after a round trip
    // through the tray, so right after SetVisible(true) this is still false.
    bool Embedded() const;
    // Whether a freedesktop system tray runs on the icon's screen to take the icon.
    bool TrayAvailable() const;
    // Runs when the shown icon is held by no tray: its tray went away, or none took it in within
    // a few seconds of showing.
    std::function<void()> OnLost;
    // Delivers a button release as the tray does; only the left button (1) runs OnClick.
    void ButtonReleased(unsigned button);
    std::function<void()> OnClick;
    void* status_icon() const { return status_icon_; }

  private:
    void lost();

    void* status_icon_;  // GtkStatusIcon
    unsigned grace_timer_ = 0;
    unsigned lost_idle_ = 0;  // OnLost on its way from the event loop
    bool was_embedded_ = false;
    Image image_;
    std::string hint_;
};

}  // namespace tk
