// Running a built executable in a test: its standard input from bytes, its
// standard output captured, in a given directory and environment, with no
// controlling terminal.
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
  std::string directory;              // working directory
  std::string input;                  // bytes of standard input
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
// once. Only directory, input, env and args are used.
pid_t start_process(const ProcessSpec& spec);
// Waits for a program started so, killing its group after `timeout_seconds`.
// The result has no output.
ProcessResult wait_process(pid_t pid, int timeout_seconds = 30);

// The path of an executable at the top of the build tree.
std::string built_program(const std::string& name);

// The uid of the unprivileged user "nobody", when the tests run as root.
std::optional<uid_t> unprivileged_user();

}  // namespace migra::testing
