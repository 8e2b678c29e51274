// Running a program in a test to its end: its standard input from bytes, its
// standard output and error captured, in a given directory and environment,
// in a session of its own with no controlling terminal. It stands on the
// child core (child_process.h).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace migra::testing {

struct ProcessSpec {
  std::string program;                // absolute path
  std::vector<std::string> args;      // arguments after the program's name
  std::string directory;              // working directory; empty: the test's own
  std::string input;                  // bytes of standard input
  bool input_from_null = false;       // standard input from /dev/null instead
  bool errors_to_output = false;      // standard error into `output`, in order
  bool new_session = true;            // false: stays in the test's session
  std::vector<std::string> env;       // the whole environment, NAME=value
  std::optional<uid_t> run_as;        // drop to this user (and its group) first
  std::vector<int> closed_descriptors;  // standard descriptors closed at the start
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, in bytes
  int timeout_seconds = 30;
};

struct ProcessResult {
  int status = -1;       // exit status, or -1 when it did not exit normally
  int signal = 0;        // the signal that ended it
  std::string output;    // bytes of standard output
  std::string errors;    // bytes of standard error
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

// The uid of the unprivileged user "nobody", when the tests run as root.
std::optional<uid_t> unprivileged_user();

}  // namespace migra::testing
