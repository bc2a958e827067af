// The application object: toolkit start-up, the event loop, and the standard error report through
// which every exception that escapes an event handler reaches the user.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tk {

class Form;

class Application {
  public:
    // Initialises GTK; from here on escaped errors go to the standard error report.
    static void Initialize(int* argc, char*** argv);

    // Allocates a form, sets the program-wide reference, builds its design, then runs its
    // creation handler. The first form created becomes the main form: closing it ends the loop.
    template <class T>
    static void CreateForm(T*& reference) {
        reference = new T();
        register_form(reference);
        run_creation_handler(reference);
    }

    // Shows the main form centred and runs the event loop until the main form closes.
    static void Run();
    // Ends the running main loop (used when the main form's close is allowed).
    static void Terminate();
    static Form* main_form();
    // Destroys every form in reverse order of creation.
    static void DestroyForms();

    // The full path of the running executable as the system reports it, at any length; empty
    // when it is not available.
    static std::string ExeName();
    // The executable's file name without directory and extension.
    static std::string Title();

    // Shows the standard error report for `message`. OK returns; any other answer, or an error
    // raised while a report is already showing, ends the process at once with exit code 0.
    static void ShowException(const std::string& message);
    // For an error raised inside a repeating source's own callback (a timer tick): GLib does not
    // dispatch that source again until its callback returns, so the report is shown from the
    // event loop that is running once the handler has been left, and the source goes on during
    // it. An error raised while a report is showing ends the process at once with exit code 0.
    static void PostException(const std::string& message);

  private:
    static void register_form(Form* form);
    static void run_creation_handler(Form* form);
};

// The exact text of the standard error report's box.
std::string error_report_text(const std::string& message);

// Runs an event handler; an exception that escapes it goes to the standard error report through
// `report`.
template <class F>
void guarded(F&& handler, void (*report)(const std::string&) = &Application::ShowException) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("Unknown error");
    }
}

}  // namespace tk
