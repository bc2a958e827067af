// Times lookups against a loopback server in this process, then the same fetches made by running
// `curl -s`, and prints the medians and their ratio. Built and run by lookup_bench.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "watch/lookup.hpp"

// Passed to posix_spawnp so that curl runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Every lookup must extract the address inside the font tag; the markers set in main bracket it.
const std::string kPage =
    "<html><head><title>Current IP Check</title></head><body>Current IP Address: "
    "<font color=\"#ff0000\">203.0.113.7</font></body></html>\n";

// One connection at a time: read the request head, answer with a fixed page, close.
void serve(int listener, const std::atomic<bool>& stop) {
    // Content-Length tells the client where the body ends, so the client does not have to wait for
    // the close.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(kPage.size()) + "\r\n\r\n" + kPage;
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        // The 50 ms poll timeout lets the loop see stop within about that time even when no
        // connection comes.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        // Reads until the blank line that ends the headers, or until the peer closes or an error
        // occurs; the request itself is never used.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
}

double median_us(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An odd count gives the middle value, and an even one the mean of the two middle values: 1,
    // 2, 3, 10 gives (2 + 3) / 2 = 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile_us(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    // The index is truncated: with 1000 samples and q of 0.9, 0.9 × 999 = 899.1 gives index 899.
    return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

double elapsed_us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The number of runs comes from the first argument and is 1000 by default, and both the lookup
    // and curl are timed that many times.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind takes a free one, which getsockname then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) || ::listen(listener, 64))
        return 1;
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string site = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    std::atomic<bool> stop{false};
    std::thread server(serve, listener, std::cref(stop));

    quorvel::HttpClient http;
    // The markers are written between # signs, in the same form the About notes describe.
    const quorvel::SiteSettings primary{site, "#<font color=\"#ff0000\">#", "#</font>#"};
    std::vector<double> ours;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // The secondary settings are empty. A lookup that gives any other address stops the bench
        // with exit code 1.
        auto result = quorvel::lookup_wan_ip(http, primary, [] { return quorvel::SiteSettings{}; });
        ours.push_back(elapsed_us(start));
        if (result.ip != "203.0.113.7") {
            std::fprintf(stderr, "lookup %d gave \"%s\"\n", i, result.ip.c_str());
            return 1;
        }
    }

    // Wall time of each curl run, and curl's own figure for the transfer (time_total), which
    // leaves out its process start-up.
    const std::string url = "http://" + site;
    std::vector<double> curl, curl_transfer;
    for (int i = 0; i < runs; ++i) {
        int out[2];
        if (::pipe(out) != 0) return 1;
        // curl's standard output goes to the pipe so its -w figure can be read. The parent closes
        // its write end after the spawn, so the read below ends when curl exits.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* args[] = {"curl",          "-s",        "-o",   "/dev/null", "-w",
                              "%{time_total}", url.c_str(), nullptr};
        // Timed from just before the spawn to after waitpid, so process start-up and exit are
        // included.
        auto start = Clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char**>(args), environ) != 0)
            return 1;
        ::close(out[1]);
        std::string reported;
        char buf[64];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) reported.append(buf, n);
        int status = 0;
        ::waitpid(pid, &status, 0);
        curl.push_back(elapsed_us(start));
        ::close(out[0]);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
        // curl prints time_total in seconds, which is turned into microseconds here.
        curl_transfer.push_back(std::atof(reported.c_str()) * 1e6);
    }
    // stop is set only after the curl runs, since the same server answers them too.
    stop = true;
    server.join();

    const double a = median_us(ours), b = median_us(curl);
    std::printf("runs: %d each, loopback server on %s\n", runs, site.c_str());
    std::printf("lookup_wan_ip: median %.1f us (p90 %.1f us)\n", a, percentile_us(ours, 0.9));
    std::printf("curl -s:       median %.1f us (p90 %.1f us)\n", b, percentile_us(curl, 0.9));
    // A ratio under 1 means the in-process lookup had the smaller median.
    std::printf("ratio (lookup / curl): %.5f\n", a / b);
    const double c = median_us(curl_transfer);
    std::printf("curl's own time_total: median %.1f us; ratio (lookup / that): %.3f\n", c, a / c);
    return 0;
}
