/*
 * Keeps one running copy per directory. InstanceGuard takes a non-blocking exclusive flock on the
 * opened directory, and the holder binds an abstract Unix datagram socket named from the
 * directory's device, its inode and the user id, with SO_PASSCRED on so each datagram arrives with
 * its sender's credentials. A later start that finds the lock busy sends a show request with
 * AskToShow, retrying while no socket is bound yet. The running copy drains its queue with
 * TakeShowRequest and keeps the last well-formed request from the same user, while UniqueFd closes
 * each descriptor on every return path.
 */
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace quorvel {

namespace {

constexpr char kShowVerb[] = "show";
// A launcher's id is well under this; anything longer is not one.
constexpr size_t kMaxDatagram = 512;
// The most datagrams one TakeShowRequest call reads, counting skipped and interrupted ones.
constexpr int kMaxRequestsPerCall = 32;

// Abstract names are matched on their exact length, not on a terminator, so the returned length
// counts only the bytes used. For example, a 20-byte name gives offsetof(sun_path) + 1 + 20.
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace. The name is short by construction.
    size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// When a signal interrupts the sleep, nanosleep has written the time still left into ts, and the
// loop sleeps on for that remainder.
void sleep_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // A self-move must not close the descriptor it would then keep.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

std::string instance_channel_name(dev_t device, ino_t inode, uid_t uid) {
    // The uid is written in decimal and the two identifiers in hex. The longest result is 8 + 20 +
    // 1 + 16 + 1 + 16 = 62 characters, which fits in 96.
    char buf[96];
    std::snprintf(buf, sizeof buf, "quorvel-%lu-%llx-%llx", static_cast<unsigned long>(uid),
                  static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode));
    return buf;
}

std::string show_request(const std::string& startup_id) {
    std::string request = kShowVerb;
    if (!startup_id.empty()) request += " " + startup_id;
    return request;
}

std::optional<std::string> parse_show_request(const std::string& datagram) {
    const std::string verb = kShowVerb;
    // Exactly show gives an empty id. Otherwise the datagram must be show, one space and at least
    // one more byte: show abc gives abc, while show with only a trailing space, or showx, gives
    // nullopt.
    if (datagram == verb) return std::string();
    if (datagram.size() <= verb.size() + 1 || datagram.compare(0, verb.size(), verb) != 0 ||
        datagram[verb.size()] != ' ')
        return std::nullopt;
    std::string id = datagram.substr(verb.size() + 1);
    // Bytes up to and including the space, and DEL, are refused; bytes above 0x7f pass.
    for (unsigned char c : id)
        if (c <= ' ' || c == 0x7f) return std::nullopt;
    return id;
}

InstanceGuard::InstanceGuard(const std::string& dir) {
    // An empty directory, or a failed open or fstat, leaves the role Unguarded and name_ empty.
    if (dir.empty()) return;
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return;
    name_ = instance_channel_name(st.st_dev, st.st_ino, getuid());
    int rc;
    do {
        // Non-blocking, so a held lock fails at once with EWOULDBLOCK and makes this copy Second.
        // Any other error leaves it Unguarded, and only an interruption by a signal is retried.
        rc = flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) role_ = InstanceRole::Second;
        return;
    }
    role_ = InstanceRole::Running;
    // Keeping the directory descriptor keeps the lock for the life of the guard.
    dir_ = std::move(fd);

    // Any failure from here on keeps the Running role but leaves channel_ at -1. The socket is
    // non-blocking because main reads it only when the descriptor is ready.
    UniqueFd sock(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return;
    // The kernel then tells us who sent each datagram; it cannot be forged by other users.
    int on = 1;
    if (setsockopt(sock.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return;
    sockaddr_un addr;
    socklen_t len = abstract_address(name_, addr);
    if (bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    channel_ = std::move(sock);
}

std::optional<std::string> InstanceGuard::TakeShowRequest() {
    std::optional<std::string> request;
    if (channel_.get() < 0) return request;
    for (int i = 0; i < kMaxRequestsPerCall; ++i) {
        char data[kMaxDatagram];
        // Sized and aligned for exactly one credentials record; a larger control part sets
        // MSG_CTRUNC and the datagram is skipped.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{data, sizeof data};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(channel_.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            // An interruption still uses up one of the turns.
            if (errno == EINTR) continue;
            // Any other error, such as an empty queue, ends the drain.
            break;
        }
        if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
        const ucred* sender = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        // A datagram with no credentials record, or one from another uid, is dropped. A later
        // valid request replaces an earlier one, so the last one wins.
        if (!sender || sender->uid != getuid()) continue;
        if (auto id = parse_show_request(std::string(data, static_cast<size_t>(n))))
            request = std::move(id);
    }
    return request;
}

bool InstanceGuard::AskToShow(const std::string& startup_id, int patience_ms) const {
    // An empty name means the constructor never learned the directory's identity, so there is no
    // channel to ask.
    if (name_.empty()) return false;
    UniqueFd sock(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return false;
    // A running copy stuck in a lookup may leave its queue full for a while; do not hang.
    timeval timeout{2, 0};
    setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un addr;
    socklen_t len = abstract_address(name_, addr);
    std::string request = show_request(startup_id);
    constexpr int kStepMs = 20;
    // With 20 ms steps and the default patience of 2000 ms, up to 101 sends are made with 100
    // sleeps between them. An interrupted send also advances waited by one step, but without
    // sleeping.
    for (int waited = 0;; waited += kStepMs) {
        ssize_t n = sendto(sock.get(), request.data(), request.size(), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&addr), len);
        if (n == static_cast<ssize_t>(request.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        // No one bound yet: the running copy may be between its lock and its channel.
        if (!(n < 0 && errno == ECONNREFUSED) || waited >= patience_ms) return false;
        sleep_ms(kStepMs);
    }
}

}  // namespace quorvel
