/*
 * Passes a launcher's startup id to the form's GTK window, skipping an empty id.
 */
#include "toolkit/startup_id.hpp"

#include <gtk/gtk.h>

#include "toolkit/form.hpp"

namespace tk {

void AdoptStartupId(Form& form, const std::string& startup_id) {
    if (startup_id.empty()) return;
    gtk_window_set_startup_id(GTK_WINDOW(form.window()), startup_id.c_str());
}

}  // namespace tk
