// The log file: the change test, the line layout and the append of one line.
#pragma once

#include <string>

namespace quorvel {

// True when the event text or the address differs from the previous one (byte for byte).
bool log_due(const std::string& current_event, const std::string& previous_event,
             const std::string& current_ip, const std::string& previous_ip);

// Event, address and stamp joined by single spaces; an empty address leaves two spaces. No line
// feed.
std::string log_line(const std::string& event, const std::string& address,
                     const std::string& stamp);

// The user-visible message for an errno value reported while writing the log.
std::string log_error_message(int err);

// Appends `line` and one line feed to the file at `path`: opened for appending when an entry of
// that path exists, otherwise created (mode 0666 less the umask). The file is open only for this
// call. At the first failing step the file is closed if open and std::runtime_error is thrown
// with log_error_message(errno); nothing is retried.
void append_log_line(const std::string& path, const std::string& line);

}  // namespace quorvel
