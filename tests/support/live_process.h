// A built executable kept running while a test talks to it: its standard
// input and output as pipes the test holds open (no controlling terminal), or
// a pseudo-terminal as its controlling terminal, read back as raw bytes. The
// test types or writes input, waits for output, sends signals and waits for
// the end. Every wait is bounded; none of them is an assertion.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace migra::testing {

struct LiveProcessSpec {
  std::string program;           // absolute path
  std::string directory;         // working directory
  std::vector<std::string> env;  // the whole environment, NAME=value
  // On a pseudo-terminal of this size; otherwise standard input and output
  // are pipes.
  bool terminal = false;
  int columns = 80;
  int rows = 25;
  // On a terminal: standard input from / standard output to this file
  // instead of the terminal, when not empty.
  std::string input_file;
  std::string output_file;
  // Pipes only: the capacity of the output pipe in bytes (0: as it comes),
  // so that a program that writes more than that blocks until it is read.
  int output_pipe_size = 0;
  // Pipes only: this many filler bytes are put in the output pipe before the
  // program starts (they come first in output()), so that with a small pipe
  // the program's first few writes fill it.
  size_t output_pipe_prefill = 0;
};

class LiveProcess {
 public:
  static constexpr std::chrono::milliseconds kWait{20000};

  // Starts the program; throws when it cannot.
  explicit LiveProcess(const LiveProcessSpec& spec);
  // Kills the program if it still runs.
  ~LiveProcess();
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes bytes to standard input (the pipe, or the terminal's keyboard).
  void write_input(std::string_view bytes);
  // Closes the input pipe.
  void close_input();
  // Reads output until it contains `text` from `from` on (true), or the time
  // is up or the program has ended with all its output read (false).
  bool wait_for_output(std::string_view text, size_t from = 0,
                       std::chrono::milliseconds limit = kWait);
  // On a terminal: waits until the program has read everything typed.
  bool wait_input_taken(std::chrono::milliseconds limit = kWait);
  void send_signal(int sig);
  // Waits for the end, reading all output; false when still running.
  bool wait_exit(std::chrono::milliseconds limit = kWait);

  bool exited() const { return exited_; }
  int exit_status() const { return exit_status_; }  // -1: not a normal exit
  int exit_signal() const { return exit_signal_; }  // 0: no signal
  // Every byte of output so far (the terminal's, or standard output's).
  const std::string& output() const { return output_; }
  // On a terminal: its modes now.
  termios terminal_modes() const;
  // On a terminal: its modes before the program started.
  const termios& modes_at_start() const { return modes_at_start_; }

 private:
  // Reads what has come, waiting at most `timeout`; false when nothing came.
  bool pump(std::chrono::milliseconds timeout);
  void reap(bool block);

  bool terminal_;
  int input_fd_ = -1;   // the pipe's write end, or the terminal's master
  int output_fd_ = -1;  // the pipe's read end, or the terminal's master
  int slave_ = -1;   // the terminal's slave, kept for its modes
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_status_ = -1;
  int exit_signal_ = 0;
  std::string output_;
  termios modes_at_start_{};
};

// Waits, bounded, until the process sleeps in the kernel function whose
// name contains `where` ("poll", "pipe_read", "pipe_write").
bool wait_until_in(pid_t pid, const std::string& where,
                   std::chrono::milliseconds limit = LiveProcess::kWait);

}  // namespace migra::testing
