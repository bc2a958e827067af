// Name resolution with a bound: the addresses are those getaddrinfo gives (hosts file, NSS
// modules, the system resolver), but the caller stops waiting at its deadline.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

#include "watch/wait_hook.hpp"

namespace quorvel {

struct Resolved {
    std::optional<in_addr> address;  // the first IPv4 address found
    std::string error;               // why there is none
};

// A numeric host needs no resolver and answers at once. A resolution that outlives `deadline` is
// abandoned: it finishes in the background and cleans up after itself.
Resolved resolve_ipv4(const std::string& host, WaitClock::time_point deadline,
                      const WaitHook& hook = {});

}  // namespace quorvel
