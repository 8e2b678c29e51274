// Running a program in a test to its end: its standard input from bytes, its
// standard output and error captured, in a given directory and environment,
// in a session of its own with no controlling terminal. It stands on the
// child core and its ProcessSpec (child_process.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace migra::testing {

struct ProcessResult {
  int status = -1;     // exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it
  std::string output;  // bytes of standard output
  std::string errors;  // bytes of standard error
};

// Runs the program to its end (killing it after the timeout).
ProcessResult run_process(const ProcessSpec& spec);

// Starts the program as the leader of a process group of its own, with its
// standard input from `spec.input` and its output discarded, and returns at
// once; `timeout_seconds` is wait_process's.
pid_t start_process(const ProcessSpec& spec);
// Waits for a program started so, killing its group after `timeout_seconds`.
// The result has no output.
ProcessResult wait_process(pid_t pid, int timeout_seconds = 30);

// The path of an executable at the top of the build tree.
std::string built_program(const std::string& name);

// The built migra, started in `directory` with `input` as its keys and
// PATH=/usr/bin:/bin its whole environment; a test adds what it needs.
ProcessSpec migra_spec(const std::string& directory, std::string input = "y");

// How the lock shim (lock_shim.cc) makes lock calls behave: fail with ENOLCK
// (a file system without locks), or succeed and exclude nobody (a network
// share whose clients keep their locks each to itself); or lock for real, the
// data file replaced by a copy just before its lock is taken, once or at
// every try (another program that rewrites it).
enum class LockShim { kFail, kNobody, kReplaceOnce, kReplaceAlways };
// Preloads the lock shim into the program of `spec` and into every program
// it starts (LD_PRELOAD and MIGRA_TEST_LOCKS added to `spec.env`), after the
// address sanitizer's run-time in a sanitizer build. False, with `spec` as it
// was, where it cannot be preloaded (that run-time was not found).
bool with_lock_shim(ProcessSpec& spec, LockShim mode);
// Preloads the same shim with the wall clock of the program of `spec`, and
// of every program it starts, put `seconds` on (MIGRA_TEST_CLOCK_AHEAD): a
// run that starts that long after the files it finds were made. Alongside
// with_lock_shim or alone; false as there.
bool with_clock_ahead(ProcessSpec& spec, int seconds);
// Preloads the same shim so that every new file of the program of `spec`
// and of the programs it starts has a name (no O_TMPFILE) that cannot be
// removed (MIGRA_TEST_NEW_FILES): a share that stops answering once they are
// made. False as there.
bool with_unremovable_new_files(ProcessSpec& spec);

// The uid of the unprivileged user "nobody", when the tests run as root.
std::optional<uid_t> unprivileged_user();

}  // namespace migra::testing
