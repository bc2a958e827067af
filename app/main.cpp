#include <cstdio>
#include <cstdlib>

#include "app/about_window.hpp"
#include "app/exe_dir.hpp"
#include "app/main_window.hpp"
#include "app/single_instance.hpp"
#include "toolkit/application.hpp"
#include "toolkit/fd_watch.hpp"
#include "toolkit/startup_id.hpp"

int main(int argc, char** argv) {
    // Before anything is written: a second start in the same directory only asks the running
    // copy to show itself.
    quorvel::InstanceGuard instance(quorvel::ExecutableDir());
    if (instance.role() == quorvel::InstanceRole::Second) {
        const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
        if (!instance.AskToShow(startup_id ? startup_id : ""))
            std::fprintf(stderr, "quorvel: already running from %s, which does not answer\n",
                         quorvel::ExecutableDir().c_str());
        return 0;
    }

    tk::Application::Initialize(&argc, &argv);
    tk::Application::CreateForm(FormMain);
    tk::Application::CreateForm(FormAbout);
    // Watched only from here on, so that start-up runs exactly as without it.
    tk::FdWatch show_requests(instance.channel_fd(), [&instance] {
        if (auto startup_id = instance.TakeShowRequest()) {
            tk::AdoptStartupId(*FormMain, *startup_id);
            FormMain->TrayIconClick();
        }
    });
    tk::Application::Run();
    tk::Application::DestroyForms();
    return 0;
}
