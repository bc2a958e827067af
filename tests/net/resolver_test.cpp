// Name resolution against a name server that never answers: the fetch fails at its bound while
// the caller's own work goes on, and abandoned resolutions leave nothing behind.
//
// Each case runs in a child with a private mount namespace in which /etc/resolv.conf names only
// a silent server on a loopback address; that needs root.
#include "watch/resolver.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/sandbox.hpp"
#include "watch/http_client.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::Sandbox;

constexpr const char* kSilentAddress = "127.53.0.1";
constexpr const char* kUnknownHost = "quorvel-probe.test";

// Queries reach it and are never read, so the resolver hears nothing, not even a refusal.
class SilentNameServer {
  public:
    SilentNameServer() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        inet_pton(AF_INET, kSilentAddress, &addr.sin_addr);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = ::bind(udp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::bind(tcp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(tcp_, 64) == 0;
    }
    ~SilentNameServer() {
        ::close(udp_);
        ::close(tcp_);
    }
    bool ok() const { return ok_; }

  private:
    int udp_, tcp_;
    bool ok_ = false;
};

// Runs `body` in a child whose /etc/resolv.conf names only the silent server; the body writes
// its findings to `report`. Returns the child's exit status (5: no private namespace).
int with_silent_resolver(const Sandbox& box, const std::string& options,
                         const std::function<bool(std::ostream& report)>& body) {
    box.write("resolv.conf", std::string("nameserver ") + kSilentAddress + "\n" + options);
    return test::run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0) _exit(5);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(5);
        if (::mount(box.path("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND,
                    nullptr) != 0)
            _exit(5);
        std::ofstream report(box.path("report"));
        return body(report);
    });
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Waits (polling, at most `limit`) until `done` holds; the abandoned resolutions finish on the
// resolver's own schedule.
template <class F>
bool settle(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class SilentResolver : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
        if (!server_.ok()) GTEST_SKIP() << "cannot listen on " << kSilentAddress << ":53";
    }
    void run(const std::string& options, const std::function<bool(std::ostream&)>& body) {
        const int status = with_silent_resolver(box_, options, body);
        if (status == 5) GTEST_SKIP() << "no private mount namespace here";
        ASSERT_EQ(status, 0) << box_.read("report");
    }
    std::string report() const { return box_.read("report"); }

    Sandbox box_;
    SilentNameServer server_;
};

TEST_F(SilentResolver, FetchFailsAtTheConnectBoundWhileTheCallersWorkGoesOn) {
    run("", [](std::ostream& report) {
        // Stands for the display: it has something to say every 20 ms.
        const int ticks = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        const itimerspec every{{0, 20'000'000}, {0, 20'000'000}};
        ::timerfd_settime(ticks, 0, &every, nullptr);
        int serviced = 0;
        HttpClient http(HttpLimits{600, 5000, 20000});
        http.set_wait_hook({ticks, [&] {
                                std::uint64_t n;
                                if (::read(ticks, &n, sizeof n) == sizeof n) ++serviced;
                            }});
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        try {
            http.get(std::string(kUnknownHost) + "/ip");
        } catch (const HttpError& e) {
            error = e.what();
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        report << took.count() << ' ' << serviced << '\n' << error << '\n';
        return true;
    });
    std::istringstream in(report());
    long took_ms = 0;
    int serviced = 0;
    std::string error;
    in >> took_ms >> serviced >> std::ws;
    std::getline(in, error);
    EXPECT_NE(error.find("cannot resolve host"), std::string::npos) << error;
    EXPECT_GE(took_ms, 550);
    EXPECT_LT(took_ms, 600 + 1000);
    EXPECT_GE(serviced, 10) << "the caller's descriptor was not attended to while resolving";
}

TEST_F(SilentResolver, AbandonedResolutionsLeaveNothingBehind) {
    // The resolver gives up after a second, long after each caller has.
    run("options timeout:1 attempts:1\n", [](std::ostream& report) {
        auto abandon = [] {
            return resolve_ipv4(kUnknownHost, WaitClock::now() + 50ms).address.has_value();
        };
        // Warm up what glibc keeps for the process (the parsed configuration, its caches), then
        // take the baseline once its resolver threads have finished and gone.
        for (int i = 0; i < 3; ++i) abandon();
        settle([] { return thread_count() == 1; }, 10s);
        const std::size_t fds_base = open_descriptors();
        const int threads_base = thread_count();
        // Two rounds alike: glibc keeps a pool of request slots of its own, sized by the first
        // round; from then on nothing may grow.
        int resolved = 0, most_threads = 0;
        bool localhost = true, threads_back = true, fds_back = true;
        std::size_t heap[2] = {};
        for (std::size_t& heap_after : heap) {
            for (int i = 0; i < 40; ++i) {
                resolved += abandon();
                most_threads = std::max(most_threads, thread_count());
            }
            // The stuck resolutions do not hold up a name the hosts file knows.
            localhost &= resolve_ipv4("localhost", WaitClock::now() + 1s).address.has_value();
            // Every finished resolution has let go of its descriptor by the time glibc's
            // threads, idle, have gone.
            threads_back &= settle([&] { return thread_count() == threads_base; }, 10s);
            fds_back &= open_descriptors() == fds_base;
            heap_after = mallinfo2().uordblks;
        }
        report << resolved << ' ' << localhost << ' ' << fds_back << ' ' << threads_back << ' '
               << most_threads - threads_base << ' '
               << static_cast<long long>(heap[1]) - static_cast<long long>(heap[0]) << '\n';
        return true;
    });
    std::istringstream in(report());
    int resolved = -1, localhost = 0, fds_back = 0, threads_back = 0, extra_threads = 0;
    long long heap_growth = 0;
    in >> resolved >> localhost >> fds_back >> threads_back >> extra_threads >> heap_growth;
    EXPECT_EQ(resolved, 0);
    EXPECT_TRUE(localhost) << "a later lookup was held up by the abandoned ones";
    EXPECT_TRUE(fds_back) << "descriptors of abandoned resolutions stayed open";
    EXPECT_TRUE(threads_back) << "threads of abandoned resolutions stayed";
    // glibc runs at most twenty resolver threads, plus a short-lived one per finished request.
    EXPECT_LE(extra_threads, 30);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(heap_growth, 1024) << "memory grows with each abandoned resolution";
#endif
}

}  // namespace
}  // namespace quorvel
