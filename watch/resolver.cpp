#include "watch/resolver.hpp"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

// One request handed to glibc's asynchronous getaddrinfo. Two owners share it: the waiter and
// glibc's completion notice. Whichever lets go last frees it, so a waiter that gives up at its
// deadline leaves nothing behind once the resolver is done.
struct Request {
    std::string host;
    addrinfo hints{};
    gaicb cb{};
    sigevent notice{};
    int done_fd = -1;  // an eventfd, readable once the resolver has finished
    std::atomic<int> owners{2};

    ~Request() {
        if (cb.ar_result) ::freeaddrinfo(cb.ar_result);
        if (done_fd >= 0) ::close(done_fd);
    }
};

void let_go(Request* request) {
    if (request->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete request;
}

// Runs on a thread of glibc's once the lookup has finished (never for a cancelled request).
void on_finished(sigval value) {
    auto* request = static_cast<Request*>(value.sival_ptr);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(request->done_fd, &one, sizeof one);
    let_go(request);
}

std::optional<in_addr> first_ipv4(const addrinfo* list) {
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in sin;
        std::memcpy(&sin, a->ai_addr, sizeof sin);
        return sin.sin_addr;
    }
    return std::nullopt;
}

addrinfo ipv4_stream_hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

Resolved failed(const std::string& host, const std::string& why) {
    return {std::nullopt, "cannot resolve host " + host + ": " + why};
}

}  // namespace

Resolved resolve_ipv4(const std::string& host, WaitClock::time_point deadline,
                      const WaitHook& hook) {
    // A numeric address never touches the resolver, so it needs no thread.
    const addrinfo numeric = ipv4_stream_hints(AI_NUMERICHOST);
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &numeric, &found) == 0) {
        Resolved result{first_ipv4(found), ""};
        ::freeaddrinfo(found);
        if (!result.address) return failed(host, "no IPv4 address");
        return result;
    }

    auto* request = new Request;
    request->host = host;
    request->hints = ipv4_stream_hints(0);
    request->cb.ar_name = request->host.c_str();
    request->cb.ar_request = &request->hints;
    request->done_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (request->done_fd < 0) {
        const int err = errno;
        delete request;
        return failed(host, std::strerror(err));
    }
    request->notice.sigev_notify = SIGEV_THREAD;
    request->notice.sigev_notify_function = on_finished;
    request->notice.sigev_value.sival_ptr = request;
    gaicb* list[] = {&request->cb};
    if (int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &request->notice); rc != 0) {
        delete request;  // not queued: no notice will come
        return failed(host, gai_strerror(rc));
    }

    // A request still in the queue is withdrawn and no notice will come for it; one that a
    // resolver thread already runs finishes on its own, and its notice lets go then.
    auto abandon = [request] {
        if (::gai_cancel(&request->cb) == EAI_CANCELED) let_go(request);
        let_go(request);
    };
    bool finished = false;
    try {
        finished = wait_ready(request->done_fd, POLLIN, deadline, hook);
    } catch (...) {
        abandon();
        throw;
    }
    if (!finished) {
        abandon();
        return failed(host, "timed out");
    }
    Resolved result;
    if (int rc = ::gai_error(&request->cb); rc != 0) {
        result = failed(host, gai_strerror(rc));
    } else {
        result.address = first_ipv4(request->cb.ar_result);
        if (!result.address) result = failed(host, "no IPv4 address");
    }
    let_go(request);
    return result;
}

}  // namespace quorvel
