// Launch feedback for a window that another process was started to show.
#pragma once

#include <string>

namespace tk {

class Form;

// Hands a launcher's startup id (DESKTOP_STARTUP_ID) to `form`: the launch feedback ends when the
// form is shown (at once when it already is), and the window manager sees the launch time, so
// the form may come to the front. Call it before showing the form.
void AdoptStartupId(Form& form, const std::string& startup_id);

}  // namespace tk
