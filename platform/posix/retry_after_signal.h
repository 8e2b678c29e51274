// The one retry of the POSIX host, its console and the bundled interpreter
// for a system call that a signal interrupts (EINTR).
#pragma once

#include <cerrno>

namespace migra::posix {

// Calls `call(args...)` again for as long as it fails with EINTR, and returns
// what the last call returned; errno is the last call's. For the calls that
// report a failure as -1. Calls nothing but `call`, so a signal handler may
// use it. A wait with a deadline recomputes its timeout in a loop of its own.
template <class Call, class... Args>
auto retry_after_signal(Call&& call, Args... args) {
  for (;;) {
    const auto result = call(args...);
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace migra::posix
