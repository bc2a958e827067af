/*
 * Wraps a GtkStatusIcon that starts hidden and reports through OnLost when a shown icon is held by
 * no tray. Two paths lead to lost(): the embedded-property handler, when a visible icon that a
 * tray had held loses it, and a five-second grace timeout armed by SetVisible(true) while the icon
 * is not yet embedded. lost() defers OnLost to an idle callback so that it runs from the event
 * loop, and it folds repeated calls into one while that callback is pending. The destructor
 * removes any pending timer or idle source before releasing the icon, since both callbacks hold a
 * raw this.
 */
#include "toolkit/tray_icon.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "toolkit/application.hpp"
#include "toolkit/pixbuf.hpp"

namespace tk {

namespace {
// A tray that runs takes an icon in well within this; one that has not by then never will.
constexpr guint kEmbedGraceMs = 5000;
}  // namespace

TrayIcon::TrayIcon() : status_icon_(gtk_status_icon_new()) {
    // Hidden until SetVisible, so no grace period runs before a caller asks to show the icon.
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), FALSE);
    g_signal_connect(status_icon_, "notify::embedded",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* icon = static_cast<TrayIcon*>(self);
                         // was_embedded_ records that a tray has held the icon; a loss of
                         // embedding is reported only after that and only while the icon is
                         // visible, so a first showing that has not embedded yet is left to the
                         // grace timer.
                         if (icon->Embedded()) {
                             icon->was_embedded_ = true;
                         } else if (icon->was_embedded_ && icon->Visible()) {
                             icon->was_embedded_ = false;
                             icon->lost();
                         }
                     }),
                     this);
    g_signal_connect(status_icon_, "button-release-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) {
                         static_cast<TrayIcon*>(self)->ButtonReleased(event->button);
                         // Returning TRUE stops further handlers of this release.
                         return TRUE;
                     }),
                     this);
}

TrayIcon::~TrayIcon() {
    // Both sources carry this as their data, so they must not fire after the object is gone.
    if (grace_timer_) g_source_remove(grace_timer_);
    if (lost_idle_) g_source_remove(lost_idle_);
    g_object_unref(status_icon_);
}

void TrayIcon::SetImage(Image image) {
    image_ = std::move(image);
    gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(status_icon_), pixbuf_of(image_));
}

void TrayIcon::SetHint(const std::string& hint) {
    hint_ = hint;
    gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(status_icon_),
                                     hint.empty() ? nullptr : hint.c_str());
}

void TrayIcon::SetVisible(bool visible) {
    // Any earlier grace period is dropped, so a hide cancels it and a new show restarts the five
    // seconds.
    if (grace_timer_) g_source_remove(grace_timer_);
    grace_timer_ = 0;
    // Hiding clears was_embedded_, so after a new show a loss counts only once a tray has embedded
    // the icon again.
    if (!visible) was_embedded_ = false;
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), visible);
    if (visible && !Embedded()) {
        grace_timer_ = g_timeout_add(
            kEmbedGraceMs,
            +[](gpointer self) -> gboolean {
                auto* icon = static_cast<TrayIcon*>(self);
                icon->grace_timer_ = 0;
                // Rechecked at expiry because embedding during the grace period does not cancel
                // the timer.
                if (icon->Visible() && !icon->Embedded()) icon->lost();
                return FALSE;
            },
            this);
    }
}

bool TrayIcon::TrayAvailable() const {
    GdkScreen* screen = gtk_status_icon_get_screen(GTK_STATUS_ICON(status_icon_));
    GdkDisplay* display = gdk_screen_get_display(screen);
    // The tray selection is per screen: screen 0 gives _NET_SYSTEM_TRAY_S0, and a tray runs when
    // some X client owns that selection.
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_screen_get_number(screen));
    Atom selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), selection) != None;
}

void TrayIcon::lost() {
    // Told from the event loop, never from inside the toolkit's handling of the display, which
    // also runs while a lookup holds every handler back.
    if (lost_idle_) return;
    // At most one idle source is pending; a second lost() before it runs adds nothing, so OnLost
    // fires once.
    lost_idle_ = g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* icon = static_cast<TrayIcon*>(self);
            // Cleared before the handler runs, so a loss during or after OnLost can be reported
            // again.
            icon->lost_idle_ = 0;
            if (icon->OnLost) guarded([&] { icon->OnLost(); });
            return FALSE;
        },
        this);
}

bool TrayIcon::Visible() const {
    return gtk_status_icon_get_visible(GTK_STATUS_ICON(status_icon_));
}
bool TrayIcon::Embedded() const {
    return gtk_status_icon_is_embedded(GTK_STATUS_ICON(status_icon_));
}

void TrayIcon::ButtonReleased(unsigned button) {
    // Other buttons are taken as handled and do nothing.
    if (button == 1 && OnClick) guarded([&] { OnClick(); });
}

}  // namespace tk
