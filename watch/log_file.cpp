#include "watch/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace quorvel {
namespace {

[[noreturn]] void fail(int err) {
    throw std::runtime_error(log_error_message(err));
}

class LogFd {
  public:
    explicit LogFd(int fd) : fd_(fd) {}
    ~LogFd() {
        // Only reached on a failed write; the close's own error would hide the first one.
        if (fd_ >= 0) ::close(fd_);
    }
    LogFd(const LogFd&) = delete;
    LogFd& operator=(const LogFd&) = delete;

    void write_all(const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            // A short write means the device or the file-size limit ran out; the next call
            // reports which, rather than the rest of the line being lost without a word.
            if (n == 0) fail(ENOSPC);
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    void close() {
        int fd = fd_;
        fd_ = -1;
        // Linux releases the descriptor even when close reports an error, so no second try.
        if (::close(fd) != 0 && errno != EINTR) fail(errno);
    }

  private:
    int fd_;
};

}  // namespace

bool log_due(const std::string& current_event, const std::string& previous_event,
             const std::string& current_ip, const std::string& previous_ip) {
    return current_event != previous_event || current_ip != previous_ip;
}

std::string log_line(const std::string& event, const std::string& address,
                     const std::string& stamp) {
    return event + " " + address + " " + stamp;
}

std::string log_error_message(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:  // a "directory" of the path is a file: no such directory either
            return "File not found";
        case EACCES:
        case EPERM:  // e.g. an immutable or append-only file
        case EROFS:
        case EISDIR:
            return "Access denied";
        case ENAMETOOLONG:
            return "Invalid filename";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case ENOSPC:
        case EIO:
        case EDQUOT:
        case EFBIG:  // the file-size limit, which leaves the file as full as a full disk does
            return "Disk Full";
        default: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Unknown Run-Time error : %3.3d", err);
            return buf;
        }
    }
}

void append_log_line(const std::string& path, const std::string& line) {
    // The system cannot name a file whose name holds a NUL; c_str() would cut it short and write
    // elsewhere.
    if (path.find('\0') != std::string::npos) fail(ENAMETOOLONG);
    // An empty path is the working directory itself, as an empty log name names the executable's
    // directory.
    const char* name = path.empty() ? "." : path.c_str();

    struct stat st;
    int fd;
    if (::stat(name, &st) == 0)
        fd = ::open(name, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    else
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) fail(errno);

    LogFd file(fd);
    file.write_all(line.data(), line.size());
    file.write_all("\n", 1);
    file.close();
}

}  // namespace quorvel
