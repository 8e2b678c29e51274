// The fuzz targets' checks: a failed check prints what failed and aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace migra::fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace migra::fuzz

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) ::migra::fuzz::check_failed(#condition, __FILE__, __LINE__); \
  } while (0)
