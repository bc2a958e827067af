#include "app/about_window.hpp"
#include "app/main_window.hpp"
#include "toolkit/application.hpp"

int main(int argc, char** argv) {
    tk::Application::Initialize(&argc, &argv);
    tk::Application::CreateForm(FormMain);
    tk::Application::CreateForm(FormAbout);
    tk::Application::Run();
    tk::Application::DestroyForms();
    return 0;
}
