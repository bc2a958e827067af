#include "watch/http_client.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "watch/http_request.hpp"
#include "watch/http_response.hpp"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

long long ms_until(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

[[noreturn]] void fail_errno(const std::string& what, int err) {
    throw HttpError(what + ": " + std::strerror(err));
}

// Waits until `fd` is ready for `events`, at most `wait_ms` and never past `deadline`.
void wait_for(int fd, short events, int wait_ms, Clock::time_point deadline,
              const char* timeout_message) {
    for (;;) {
        long long left = ms_until(deadline);
        if (left <= 0) throw HttpError("exchange took too long");
        int timeout = static_cast<int>(std::min<long long>(wait_ms, left));
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail_errno("poll", errno);
        }
        if (r == 0) {
            if (timeout < wait_ms) throw HttpError("exchange took too long");
            throw HttpError(timeout_message);
        }
        return;  // ready, or an error or hang-up that the next call reports
    }
}

sockaddr_in resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) throw HttpError("cannot resolve host " + host + ": " + gai_strerror(rc));
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);
    addr.sin_port = htons(port);
    return addr;
}

}  // namespace

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) {}

HttpClient::~HttpClient() {
    close();
}

void HttpClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string HttpClient::get(const std::string& site) {
    close();
    buffer_peak_ = 0;
    try {
        std::string body = exchange(site);
        close();
        return body;
    } catch (...) {
        close();
        throw;
    }
}

std::string HttpClient::exchange(const std::string& site) {
    auto address = split_site(site);
    if (!address) throw HttpError("not a valid site: " + site);
    sockaddr_in peer = resolve(address->host, address->port);

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limits_.total_timeout_ms);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail_errno("socket", errno);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) fail_errno("connect", errno);
        wait_for(fd_, POLLOUT, limits_.connect_timeout_ms, deadline, "connect timed out");
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) fail_errno("connect", errno);
        if (err != 0) fail_errno("connect", err);
    }

    const std::string host = address->host;
    const std::string request =
        build_request(*address, cookies_.header_for(host, address->path, CookieClock::now()));
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL: a server that closes early must give an error here, not SIGPIPE.
        ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_for(fd_, POLLOUT, limits_.idle_timeout_ms, deadline, "send timed out");
        } else if (n < 0 && errno != EINTR) {
            fail_errno("send", errno);
        }
    }

    std::string buffer;
    bool closed = false;
    AnswerParse parsed;
    for (;;) {
        wait_for(fd_, POLLIN, limits_.idle_timeout_ms, deadline, "read timed out");
        char chunk[64 * 1024];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            buffer_peak_ = std::max(buffer_peak_, buffer.size());
        } else if (n == 0) {
            closed = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            continue;
        } else {
            fail_errno("recv", errno);
        }
        parsed = parse_answer(buffer, closed, parsed.resume);
        if (parsed.status == ParseStatus::error) throw HttpError(parsed.error);
        if (parsed.status == ParseStatus::complete) break;
    }
    close();

    HttpAnswer& answer = parsed.answer;
    const auto now = CookieClock::now();
    for (const auto& line : answer.set_cookie) cookies_.set_cookie(line, host, address->path, now);
    for (const auto& line : answer.set_cookie2)
        cookies_.set_cookie2(line, host, address->path, now);

    // Redirects are never followed, so an answer that points elsewhere is a failure.
    if (answer.status < 200 || answer.status > 299 || answer.header("Location"))
        throw HttpError("HTTP/1.1 " + std::to_string(answer.status));
    return std::move(answer.body);
}

}  // namespace quorvel
