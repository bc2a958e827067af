// One running copy per installation directory. Two copies in one directory would write the same
// log and race each other's settings save, so a later start hands over to the running copy.
//
// A lock on the directory, held for the life of the process and dropped by the kernel when it
// dies, decides which copy runs; it creates no file. The directory itself is locked, not the
// program file, because an upgrade renames a new program over the old one while it runs. The
// running copy listens on an abstract Unix datagram socket named after the directory's identity
// and the user, which needs no session bus and leaves nothing on disk. No display is involved.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace quorvel {

// The abstract socket name (without its leading NUL byte) for a directory, identified by device
// and inode so that every path to it agrees, and a user: abstract names are visible to everyone
// on the host.
std::string instance_channel_name(dev_t device, ino_t inode, uid_t uid);

// The request a later start sends: "show", or "show " and the launcher's startup id, which lets
// the running copy end the launch feedback and pass the launch time on to the window manager.
std::string show_request(const std::string& startup_id);
// The startup id of a show request; nullopt for anything else. Ids with blanks or control bytes
// are refused, as they cannot come from a launcher.
std::optional<std::string> parse_show_request(const std::string& datagram);

enum class InstanceRole {
    Running,    // this copy holds the lock and runs
    Second,     // another copy in the same directory holds it: hand over and end
    Unguarded,  // no lock could be had (no directory, a file system without locks): run as ever
};

// A descriptor closed when its owner goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

class InstanceGuard {
  public:
    // Takes the lock on `dir` (empty: no directory known) and, when it is had, opens the channel.
    explicit InstanceGuard(const std::string& dir);

    InstanceRole role() const { return role_; }
    // The running copy's listening socket, or -1 when there is none (the lock was not had, or
    // the name is taken, in which case this copy still runs but cannot be reached).
    int channel_fd() const { return channel_.get(); }

    // Running copy: reads every waiting datagram (a bounded number per call, so a flood cannot
    // hold the caller) and returns the startup id of the last show request from this user, or
    // nullopt when none came. Datagrams from other users are dropped unread.
    std::optional<std::string> TakeShowRequest();

    // Second copy: asks the running one to show its window. Waits up to `patience_ms` for the
    // channel to appear, since the running copy opens it just after taking the lock. True when
    // the request was delivered.
    bool AskToShow(const std::string& startup_id, int patience_ms = 2000) const;

  private:
    InstanceRole role_ = InstanceRole::Unguarded;
    UniqueFd dir_;
    UniqueFd channel_;
    std::string name_;
};

}  // namespace quorvel
