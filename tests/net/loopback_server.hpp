// A small HTTP server on 127.0.0.1 for the client tests: a thread that accepts one connection at a
// time and hands it to the test's handler, which scripts exactly what goes on the wire.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::test {

class Connection {
  public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    bool stopping() const { return stopping_.load(); }

    // Reads up to the end of the request head (or 64 KiB, the client's close, or 2 s).
    std::string read_request() {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.find("\r\n\r\n") == std::string::npos && got.size() < 65536 &&
               std::chrono::steady_clock::now() < until && !stopping()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // False once the client has gone away.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One byte per write with a pause between, so the client sees the answer split everywhere.
    bool send_bytewise(std::string_view bytes, std::chrono::microseconds gap) {
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (char c : bytes) {
            if (stopping() || !send(std::string_view(&c, 1))) return false;
            std::this_thread::sleep_for(gap);
        }
        return true;
    }

    // Keeps the connection open until the client closes it (or the server stops).
    void wait_for_close() {
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            if (::recv(fd_, buf, sizeof buf, 0) <= 0) return;
        }
    }

    int fd() const { return fd_; }

  private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class LoopbackServer {
  public:
    using Handler = std::function<void(Connection&)>;

    explicit LoopbackServer(Handler handler, int backlog = 16) : handler_(std::move(handler)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
            ::listen(listen_fd_, backlog))
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackServer() {
        stopping_ = true;
        thread_.join();
        ::close(listen_fd_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>" followed by `rest` (a path, a query).
    std::string site(const std::string& rest = "") const {
        return "127.0.0.1:" + std::to_string(port_) + rest;
    }
    int connections() const { return connections_.load(); }

  private:
    void run() {
        while (!stopping_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            Connection c(fd, stopping_);
            handler_(c);
            ::close(fd);
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Records the request and sends `answer`; when `hold` is set, keeps the connection open until
// the client closes it, so an answer that ends by its framing must not wait for the close.
struct Scripted {
    std::string answer;
    bool bytewise = false;
    bool hold = false;
};

class RecordingServer {
  public:
    explicit RecordingServer(std::function<Scripted(const std::string& request)> script)
        : server_([this, script = std::move(script)](Connection& c) {
              std::string request = c.read_request();
              {
                  std::lock_guard lock(mutex_);
                  requests_.push_back(request);
              }
              Scripted s = script(request);
              bool ok = s.bytewise ? c.send_bytewise(s.answer, std::chrono::microseconds(200))
                                   : c.send(s.answer);
              if (ok && s.hold) c.wait_for_close();
          }) {}

    std::string site(const std::string& rest = "") const { return server_.site(rest); }
    std::uint16_t port() const { return server_.port(); }
    int connections() const { return server_.connections(); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    LoopbackServer server_;  // last: its thread stops before the members it uses go away
};

}  // namespace quorvel::test
