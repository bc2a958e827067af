#include "app/exe_dir.hpp"

#include <optional>

#include "toolkit/application.hpp"

namespace quorvel {

namespace {
std::optional<std::string> g_override;
}

std::string exe_dir_from_path(const std::string& exe_path) {
    if (exe_path.empty() || exe_path.front() != '/') return {};
    return exe_path.substr(0, exe_path.find_last_of("/\\") + 1);
}

std::string ExecutableDir() {
    if (g_override) return *g_override;
    // No length cap: a long install path must not move the files into the working directory.
    return exe_dir_from_path(tk::Application::ExeName());
}

void SetExecutableDirForTesting(const std::string& dir) {
    g_override = dir;
}
void ClearExecutableDirForTesting() {
    g_override.reset();
}

}  // namespace quorvel
