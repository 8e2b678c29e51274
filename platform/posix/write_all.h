// Writing a whole buffer to a descriptor: the one "write until done" loop of
// the POSIX host and the bundled interpreter.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/posix/retry_after_signal.h"

namespace migra::posix {

// Writes all `n` bytes of `data` to `fd` through `write` (::write, or a test's
// stand-in for it), again where a signal interrupts a write. False when a
// write fails or takes nothing; what went before is written. Calls nothing
// but `write`, so a signal handler may use it with ::write.
template <typename Write>
bool write_all_through(Write&& write, int fd, const void* data, size_t n) {
  const char* at = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = retry_after_signal(write, fd, at, n);
    if (done <= 0) return false;
    at += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Writes all of `data` to `fd` (see write_all_through).
inline bool write_all(int fd, const void* data, size_t n) {
  return write_all_through(::write, fd, data, n);
}
inline bool write_all(int fd, std::string_view text) {
  return write_all(fd, text.data(), text.size());
}

}  // namespace migra::posix
