/*
 * Carries out one plain HTTP GET per call over a fresh non-blocking IPv4 socket. exchange parses
 * the site, resolves the host, connects, sends a request carrying the jar's cookies, then reads
 * until parse_answer reports a complete answer, storing any Set-Cookie and Set-Cookie2 lines
 * before judging the status. Every wait goes through wait_ready with the caller's hook and is
 * bounded by its own step limit and by the whole-exchange deadline. Every failure surfaces as
 * HttpError, and the Socket wrapper closes the descriptor on every way out.
 */
#include "watch/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "watch/http_request.hpp"
#include "watch/http_response.hpp"
#include "watch/resolver.hpp"

namespace quorvel {

namespace {

using Clock = WaitClock;

[[noreturn]] void fail_errno(const std::string& what, int err) {
    throw HttpError(what + ": " + std::strerror(err));
}

// The one descriptor of an exchange, closed when the exchange ends whichever way it ends.
class Socket {
  public:
    // Non-blocking so that connect, send and recv return at once and waiting is left to
    // wait_ready; close-on-exec keeps the descriptor out of started programs.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) fail_errno("socket", errno);
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

HttpClient::HttpClient(HttpLimits limits) : limits_(limits) {}

HttpClient::~HttpClient() = default;

std::string HttpClient::get(const std::string& site) {
    // Reset on each call so last_buffer_peak describes only this exchange.
    buffer_peak_ = 0;
    return exchange(site);
}

std::string HttpClient::exchange(const std::string& site) {
    // Every bound starts here, before the first thing that can block.
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(limits_.total_timeout_ms);
    // Each step's bound is cut to the overall deadline: with 20000 ms in all, a read starting
    // 15000 ms in gets 5000 ms, not its 10000.
    const auto bounded = [&](int wait_ms) {
        return std::min(deadline, Clock::now() + std::chrono::milliseconds(wait_ms));
    };
    // Waits for `events`; running out of the whole exchange's time and of this step's own bound
    // are told apart, so a failure says which bound ended it.
    const auto wait = [&](int fd, short events, int wait_ms, const char* timeout_message) {
        const Clock::time_point until = bounded(wait_ms);
        bool ready = false;
        try {
            ready = wait_ready(fd, events, until, hook_);
        } catch (const std::system_error& e) {
            // System errors from waiting become HttpError, so callers catch one exception type.
            throw HttpError(e.what());
        }
        if (!ready) throw HttpError(until == deadline ? "exchange took too long" : timeout_message);
    };

    auto address = split_site(site);
    if (!address) throw HttpError("not a valid site: " + site);
    const Resolved resolved =
        resolve_ipv4(address->host, bounded(limits_.connect_timeout_ms), hook_);
    if (!resolved.address) throw HttpError(resolved.error);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = *resolved.address;
    peer.sin_port = htons(address->port);

    Socket socket;
    const int fd = socket.fd();
    // A non-blocking connect normally reports EINPROGRESS; writability then means it has ended,
    // and SO_ERROR tells whether it succeeded.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) fail_errno("connect", errno);
        wait(fd, POLLOUT, limits_.connect_timeout_ms, "connect timed out");
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) fail_errno("connect", errno);
        if (err != 0) fail_errno("connect", err);
    }

    const std::string host = address->host;
    const std::string request =
        build_request(*address, cookies_.header_for(host, address->path, CookieClock::now()));
    std::size_t sent = 0;
    // Sends may be partial, so the loop resumes at the first unsent byte, waits on EAGAIN and
    // simply retries on EINTR.
    while (sent < request.size()) {
        // MSG_NOSIGNAL: a server that closes early must give an error here, not SIGPIPE.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait(fd, POLLOUT, limits_.idle_timeout_ms, "send timed out");
        } else if (n < 0 && errno != EINTR) {
            fail_errno("send", errno);
        }
    }

    std::string buffer;
    bool closed = false;
    AnswerParse parsed;
    for (;;) {
        // The idle bound restarts at each read, while the deadline still caps the total.
        wait(fd, POLLIN, limits_.idle_timeout_ms, "read timed out");
        char chunk[64 * 1024];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            buffer_peak_ = std::max(buffer_peak_, buffer.size());
        } else if (n == 0) {
            // A close is passed on to the parser so that it can tell the end of the data.
            closed = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            continue;
        } else {
            fail_errno("recv", errno);
        }
        // The whole buffer goes to the parser each round, with parsed.resume carried over from the
        // previous round.
        parsed = parse_answer(buffer, closed, parsed.resume);
        if (parsed.status == ParseStatus::error) throw HttpError(parsed.error);
        if (parsed.status == ParseStatus::complete) break;
    }

    HttpAnswer& answer = parsed.answer;
    const auto now = CookieClock::now();
    // Cookies are stored before the status check, so a failing or redirecting answer still updates
    // the jar.
    for (const auto& line : answer.set_cookie) cookies_.set_cookie(line, host, address->path, now);
    for (const auto& line : answer.set_cookie2)
        cookies_.set_cookie2(line, host, address->path, now);

    // Redirects are never followed, so an answer that points elsewhere is a failure.
    if (answer.status < 200 || answer.status > 299 || answer.header("Location"))
        throw HttpError("HTTP/1.1 " + std::to_string(answer.status));
    return std::move(answer.body);
}

}  // namespace quorvel
