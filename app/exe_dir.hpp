// The directory of the running executable, where the settings, the log and "icon.ico" live.
#pragma once

#include <string>

namespace quorvel {

// The directory part of an executable path, separator kept ("/opt/q/quorvel" -> "/opt/q/").
// A "\" counts as a separator too. Paths that do not begin with "/" give the empty text.
std::string exe_dir_from_path(const std::string& exe_path);

// The running executable's directory, from /proc/self/exe at whatever length; empty when the
// path is not available (names are then relative to the working directory).
std::string ExecutableDir();

// Test seam: makes ExecutableDir() return `dir` until cleared.
void SetExecutableDirForTesting(const std::string& dir);
void ClearExecutableDirForTesting();

}  // namespace quorvel
