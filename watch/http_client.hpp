// A small HTTP/1.1 client for one GET at a time: a new connection per fetch, cookies kept for the
// run, every wait bounded so that a stalled server cannot hold the program.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "watch/cookie_store.hpp"
#include "watch/wait_hook.hpp"

namespace quorvel {

struct HttpLimits {                  // tests may shorten the time bounds; users cannot
    int connect_timeout_ms = 10000;  // name resolution, and again the connection itself
    int idle_timeout_ms = 10000;     // no byte for this long
    int total_timeout_ms = 20000;    // whole exchange, monotonic clock
};

// Every failure of an exchange: bad site text, name resolution, connection, time-out, a broken
// or oversized answer, or an answer that is not a success.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
  public:
    explicit HttpClient(HttpLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET "http://" + site. Returns the body of a 2xx answer without Location; throws HttpError
    // on every failure of the exchange. Each exchange has a connection of its own, closed before
    // this returns.
    std::string get(const std::string& site);
    // Nothing is ever open between exchanges, so there is nothing to close; the lookup still
    // calls this around each fetch, and it cannot fail.
    void close() {}

    // What the client attends to while it waits (resolution, connect, send, receive), so that
    // the caller's display stays alive. Empty by default.
    void set_wait_hook(WaitHook hook) { hook_ = std::move(hook); }

    const CookieStore& cookies() const { return cookies_; }
    // The largest number of answer bytes the last exchange held at once.
    std::size_t last_buffer_peak() const { return buffer_peak_; }

  private:
    std::string exchange(const std::string& site);

    HttpLimits limits_;
    CookieStore cookies_;
    WaitHook hook_;
    std::size_t buffer_peak_ = 0;
};

}  // namespace quorvel
