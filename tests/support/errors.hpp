// Checks on the message of the error a call throws, shared by the suites.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::test {

// Whether `action` throws a std::runtime_error whose message is exactly `message`, or, with an
// empty `message`, returns without one. Says on standard error what happened instead, since a
// check in a child process cannot use gtest's assertions.
inline bool fails_with(const std::function<void()>& action, const std::string& message) {
    std::optional<std::string> got;
    try {
        action();
    } catch (const std::runtime_error& e) {
        got = e.what();
    }
    if (message.empty() ? !got : got == message) return true;
    const std::string happened = got ? "error \"" + *got + "\"" : "no error";
    const std::string expected = message.empty() ? "no error" : "error \"" + message + "\"";
    std::fprintf(stderr, "%s, expected %s\n", happened.c_str(), expected.c_str());
    return false;
}

}  // namespace quorvel::test
