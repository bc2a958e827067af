/*
 * Keeps the program's forms in a file-wide list in creation order. Run shows the first of them and
 * enters the GTK main loop, and DestroyForms deletes the list from the back. Errors from handlers
 * reach ShowException, which uses a flag to detect a second report raised while one is open and
 * then exits. PostException defers the same report to a high-priority idle callback that owns a
 * heap copy of the message.
 */
#include "toolkit/application.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <vector>

#include "toolkit/form.hpp"
#include "toolkit/message_box.hpp"

namespace tk {

namespace {

bool g_initialized = false;
// True only while ShowException's message box is open; both report paths end the process at once
// when they find it set.
bool g_reporting = false;
// Raw pointers that DestroyForms deletes, in creation order; the front entry is the main form.
std::vector<Form*> g_forms;

}  // namespace

void Application::Initialize(int* argc, char*** argv) {
    if (g_initialized) return;
    gtk_init(argc, argv);
    g_initialized = true;
}

void Application::register_form(Form* form) {
    g_forms.push_back(form);
}

void Application::run_creation_handler(Form* form) {
    // An error in the creation handler is reported; construction then goes on.
    if (form->OnCreate) guarded([&] { form->OnCreate(); });
}

Form* Application::main_form() {
    return g_forms.empty() ? nullptr : g_forms.front();
}

void Application::Run() {
    if (Form* main = main_form()) main->Show();
    gtk_main();
}

void Application::Terminate() {
    if (gtk_main_level() > 0) gtk_main_quit();
}

void Application::DestroyForms() {
    // Walking backwards deletes the main form, created first, after every other form.
    for (auto it = g_forms.rbegin(); it != g_forms.rend(); ++it) delete *it;
    g_forms.clear();
}

std::string Application::ExeName() {
    std::vector<char> buf(256);
    for (;;) {
        // readlink writes no terminator and silently truncates, so a result that fills the buffer
        // may be cut; e.g. a 300-byte path returns 256, and the loop retries with 512.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string Application::Title() {
    std::string path = ExeName();
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // dot > 0 keeps a name that only starts with a dot whole: ".hidden" stays, "app.bin" becomes
    // "app".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string error_report_text(const std::string& message) {
    std::string text = message;
    if (!text.empty() && text.back() != '.') text += '.';
    return text +
           "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";
}

void Application::ShowException(const std::string& message) {
    // A second error while a report is on screen leaves no safe way to go on.
    if (g_reporting) _exit(0);
    g_reporting = true;
    ModalResult answer = MessageBox({Title(),
                                     error_report_text(message),
                                     MessageIcon::Error,
                                     {ModalResult::OK, ModalResult::Cancel},
                                     ModalResult::OK});
    g_reporting = false;
    if (answer != ModalResult::OK) _exit(0);
}

void Application::PostException(const std::string& message) {
    if (g_reporting) _exit(0);
    // Ahead of every other source, so the report comes up before the next event or tick.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            ShowException(*static_cast<std::string*>(data));
            return FALSE;
        },
        new std::string(message), +[](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace tk
