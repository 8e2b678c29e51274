// A built executable kept running while a test talks to it, its output read
// back as raw bytes: its standard input and output as pipes the test holds
// open (no controlling terminal), or a pseudo-terminal as its controlling
// terminal. The test types or writes input, waits for output, sends signals
// and waits for the end (ChildSession, child_process.h). Every wait is
// bounded; none of them is an assertion.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"

namespace migra::testing {

// The raw-bytes reader: output() holds every byte as it came; on a terminal
// a cursor position query is answered with row 1, column 1.
class LiveProcess : public ChildSession {
 public:
  static constexpr std::chrono::milliseconds kWait{20000};

  // Starts the program (ProcessSpec: on pipes, or on a terminal when
  // `terminal`); throws when it cannot.
  explicit LiveProcess(const ProcessSpec& spec);

  // Reads output until it contains `text` from `from` on (true), or the time
  // is up or the program has ended with all its output read (false).
  bool wait_for_output(std::string_view text, size_t from = 0,
                       std::chrono::milliseconds limit = kWait);
  bool wait_input_taken(std::chrono::milliseconds limit = kWait) {
    return ChildSession::wait_input_taken(limit);
  }
  bool wait_exit(std::chrono::milliseconds limit = kWait) { return ChildSession::wait_exit(limit); }

 private:
  void take(std::string_view bytes) override;
};

// What a file of /proc holds; empty where it cannot be read (its process
// has ended: other tests' processes come and go while one is listed).
std::string read_proc_file(const std::string& path);

// Waits, bounded, until the process sleeps in the kernel function whose
// name contains `where` ("poll", "pipe_read", "pipe_write").
bool wait_until_in(pid_t pid, const std::string& where,
                   std::chrono::milliseconds limit = LiveProcess::kWait);

}  // namespace migra::testing
