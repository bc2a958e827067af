// The settings file on disk: read whole at once, and replaced whole so that a failed write never
// leaves the user's settings short.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The file's bytes, or nothing when there is no file at `path`. Throws "Unable to open file
// "<path>"" when it exists but cannot be read.
std::optional<std::string> read_ini_text(const std::string& path);

// Replaces the file (or the target of a symbolic link) by `text`, keeping its permission bits;
// a new file gets 0666 less the umask. Throws "Unable to create file "<path>"" when the file may
// not be written, leaving it as it was, and "Stream write error" when writing fails part-way.
void write_ini_text(const std::string& path, std::string_view text);

}  // namespace quorvel
