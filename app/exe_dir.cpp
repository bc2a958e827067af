#include "app/exe_dir.hpp"

#include <unistd.h>

#include <optional>
#include <vector>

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
    // No fixed cap: a long install path must not move the files into the working directory.
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size())
            return exe_dir_from_path(std::string(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

void SetExecutableDirForTesting(const std::string& dir) {
    g_override = dir;
}
void ClearExecutableDirForTesting() {
    g_override.reset();
}

}  // namespace quorvel
