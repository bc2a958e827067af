#include "toolkit/tray_icon.hpp"

#include <gtk/gtk.h>

#include "toolkit/application.hpp"
#include "toolkit/pixbuf.hpp"

namespace tk {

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
    gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(status_icon_), pixbuf_of(image_));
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
