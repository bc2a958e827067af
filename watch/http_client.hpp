// A small HTTP/1.1 client for one GET at a time: a new connection per fetch, cookies kept for the
// run, every wait bounded so that a stalled server cannot hold the program.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "watch/cookie_store.hpp"

namespace quorvel {

struct HttpLimits {  // tests may shorten the time bounds; users cannot
    int connect_timeout_ms = 10000;
    int idle_timeout_ms = 10000;   // no byte for this long
    int total_timeout_ms = 20000;  // whole exchange, monotonic clock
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
    // on every failure of the exchange. The connection is closed before and after.
    std::string get(const std::string& site);
    // Closes the connection if one is open (normally already closed).
    void close();

    const CookieStore& cookies() const { return cookies_; }
    // The largest number of answer bytes the last exchange held at once.
    std::size_t last_buffer_peak() const { return buffer_peak_; }

  private:
    std::string exchange(const std::string& site);

    HttpLimits limits_;
    CookieStore cookies_;
    int fd_ = -1;
    std::size_t buffer_peak_ = 0;
};

}  // namespace quorvel
