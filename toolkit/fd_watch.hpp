// Calls a handler from the event loop whenever a descriptor has something to read.
#pragma once

#include <functional>

namespace tk {

// Watches `fd` (not owned) for as long as the object lives; a negative fd watches nothing. The
// handler runs in nested modal loops too, and its errors go to the standard error report.
class FdWatch {
  public:
    FdWatch(int fd, std::function<void()> on_readable);
    ~FdWatch();
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;

  private:
    std::function<void()> on_readable_;
    unsigned source_ = 0;
};

}  // namespace tk
