// The one way the tests start a program of their own and reap it: a child
// with its standard streams from descriptors or files, in a session of its
// own (with a pseudo-terminal as its controlling terminal, when given), in a
// given directory and environment, as a given user, with descriptors closed
// and a file-size limit. Every wait for it is bounded.
//
// Over it, all from one ProcessSpec: run_process and start_process
// (process.h), and the two readers of a program kept running: LiveProcess,
// the raw bytes (live_process.h), and PtyProcess, a terminal emulator's
// screen (pty_process.h).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace migra::testing {

// The exit status of a child that failed before it could run the program,
// one for each step.
enum ChildFailure : int {
  kChildFileSizeLimitFailed = 119,  // setrlimit(RLIMIT_FSIZE)
  kChildDirectoryFailed = 120,      // chdir to the working directory
  kChildUserFailed = 121,           // setgid or setuid to the user to run as
  kChildSessionFailed = 122,        // setsid, or taking the controlling terminal
  kChildStreamFileFailed = 123,     // opening a file for a standard stream
  kChildStreamFailed = 124,         // putting a descriptor in a standard stream's place
  kChildExecFailed = 127,           // execve
};

// Where a standard stream of the child comes from.
struct ChildStream {
  enum class Kind { kDefault, kDescriptor, kFile };

  // The runner's own choice (see ProcessSpec); in spawn_child, the test
  // process's own stream.
  static ChildStream by_default() { return {}; }
  // A descriptor of the test process (best made close-on-exec).
  static ChildStream descriptor(int fd) { return {Kind::kDescriptor, fd, {}, 0}; }
  // A file the child opens, with open(2) flags (a new one gets mode 0644).
  static ChildStream file(std::string path, int flags) {
    return {Kind::kFile, -1, std::move(path), flags};
  }
  static ChildStream null_device(int flags);

  Kind kind = Kind::kDefault;
  int fd = -1;
  std::string path;
  int flags = 0;
};

// The one description of a program a test starts, for every runner:
// run_process and start_process (process.h), LiveProcess (live_process.h),
// PtyProcess (pty_process.h) and spawn_child below. A runner reads the fields
// it has a use for; each says whose it is when not everyone's.
struct ProcessSpec {
  std::string program;            // absolute path
  std::vector<std::string> args;  // arguments after the program's name
  std::vector<std::string> env;   // the whole environment, NAME=value
  std::string directory;          // working directory; empty: the test's own

  // Descriptors 0, 1 and 2. By default: run_process gives the `input` bytes
  // and captures output and errors; start_process gives the bytes and
  // discards both; LiveProcess gives its pipes (errors to /dev/null) or its
  // terminal; PtyProcess its terminal.
  ChildStream input_from, output_to, errors_to;
  // run_process, start_process: the bytes of standard input.
  std::string input;
  // run_process: standard error into the captured output, in order.
  bool errors_to_output = false;

  // The leader of a new session and process group, with no controlling
  // terminal unless the runner gives one; false: stays in the test's session.
  bool new_session = true;
  // spawn_child: a pseudo-terminal's slave, the new session's controlling
  // terminal (the sessions set it from their own terminal).
  int controlling_terminal = -1;
  // LiveProcess: on a pseudo-terminal rather than pipes (PtyProcess always
  // is), of this size.
  bool terminal = false;
  int columns = 80;
  int rows = 25;
  // PtyProcess: what the terminal already shows when the program starts (as
  // a shell left it), fed to the emulator only; and keys typed before it.
  std::string screen_before;
  std::string typed_ahead;
  // LiveProcess on pipes: the output pipe's capacity in bytes (0: as it
  // comes), so that a program that writes more blocks until it is read; and
  // this many filler bytes put in it before the program starts (they come
  // first in output()), so that the program's first few writes fill it.
  int output_pipe_size = 0;
  size_t output_pipe_prefill = 0;

  std::vector<int> closed_descriptors;    // closed once the streams are in place
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, in bytes
  std::optional<uid_t> run_as;            // drop to this user (and its group) last
  // run_process, wait_process after start_process: killed after this long.
  int timeout_seconds = 30;
};

// How a child ended.
struct ChildExit {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, or 0
};

// Starts the child with the streams, directory, session, limits and user
// given, and returns its pid; throws when it cannot be started, or when a
// name, argument or environment entry holds a NUL byte.
pid_t spawn_child(const ProcessSpec& spec);
// Reaps the child: waits for it (blocking), or only looks (returns nothing
// while it runs).
ChildExit reap_child(pid_t pid);
std::optional<ChildExit> try_reap_child(pid_t pid);
// Waits for the child's end, looking every `step`; at the limit kills it
// (its process group when `whole_group`) and reaps it.
ChildExit wait_child(pid_t pid, std::chrono::milliseconds limit, std::chrono::microseconds step,
                     bool whole_group);

// A descriptor owned by the test, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1);

 private:
  int fd_;
};

// Writes all the bytes, waiting while a non-blocking descriptor is full;
// throws on failure.
void write_all_to(int fd, std::string_view bytes);

// A pseudo-terminal of a size, held by the test for as long as it lives: the
// master for the test's side (non-blocking), the slave kept open so that keys
// can be typed before the program starts and the modes read after it ended.
class PseudoTerminal {
 public:
  PseudoTerminal(int columns, int rows);

  int master() const { return master_.get(); }
  int slave() const { return slave_.get(); }
  // The terminal's modes now, and as they were when it was made.
  termios modes() const;
  const termios& modes_at_start() const { return modes_at_start_; }
  // Gives the terminal a new size; the kernel sends SIGWINCH to its
  // foreground process group.
  void resize(int columns, int rows);
  // Whether everything typed has been read by the program.
  bool input_taken() const;
  // Writes a marker on the slave and reads up to it (at most for `limit`):
  // once the program has ended, everything it wrote, the marker left out.
  std::string read_to_end(std::chrono::milliseconds limit);

 private:
  Descriptor master_;
  Descriptor slave_;
  termios modes_at_start_{};
};

// A program kept running while a test talks to it: its standard input and
// output are pipes the test holds, or a pseudo-terminal that is its
// controlling terminal. What becomes of the output is the reader's (`take`).
// Every wait is bounded by `limit`; none of them is an assertion.
class ChildSession {
 public:
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  pid_t pid() const { return pid_; }
  // Writes bytes to standard input: the pipe, or the terminal's keyboard.
  void write_input(std::string_view bytes);
  // Closes the input pipe (nothing on a terminal).
  void close_input();
  void send_signal(int sig);
  // Reads output until `done` holds (true), or the time is up or the
  // program has ended with all its output read (false).
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Reads output until none has come for `quiet`; false when output was
  // still coming at `limit`.
  bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  // Waits for the end, reading all output; false when still running at
  // `limit`.
  bool wait_exit(std::chrono::milliseconds limit);
  // On a terminal: waits until the program has read everything typed.
  bool wait_input_taken(std::chrono::milliseconds limit);

  bool exited() const { return exited_; }
  int exit_status() const { return end_.status; }  // -1: not a normal exit (or not yet)
  int exit_signal() const { return end_.signal; }  // 0: no signal
  // Every byte of output so far (the terminal's, or standard output's).
  const std::string& output() const { return output_; }
  // On a terminal: its modes now, and before the program started.
  termios terminal_modes() const;
  const termios& modes_at_start() const;

 protected:
  // Output goes to the terminal when one is given, else to a pipe.
  ChildSession(std::optional<std::pair<int, int>> terminal_size,
               std::chrono::milliseconds drain_limit);
  // Kills the program if it still runs.
  virtual ~ChildSession();
  // Starts the program with the terminal or the pipes as its standard
  // streams where `spec` leaves them to the runner.
  void start(ProcessSpec spec);
  // Takes output that has come: `output_` gets it, and the reader answers
  // what a terminal would answer.
  virtual void take(std::string_view bytes) = 0;
  std::string output_;
  PseudoTerminal* terminal() { return terminal_ ? &*terminal_ : nullptr; }

 private:
  // Reads what has come into `take`, waiting at most `timeout`; false when
  // nothing came.
  bool pump(std::chrono::milliseconds timeout);
  void set_up_pipes(ProcessSpec& spec, int (&in_pipe)[2], int (&out_pipe)[2]);
  void reap(bool block);
  // After the end: reads until everything the program wrote is in.
  void drain();

  std::optional<PseudoTerminal> terminal_;
  std::chrono::milliseconds drain_limit_;
  int input_fd_ = -1;   // the pipe's write end, or the terminal's master
  int output_fd_ = -1;  // the pipe's read end, or the terminal's master
  pid_t pid_ = -1;
  bool exited_ = false;
  bool drained_ = false;
  ChildExit end_;
};

}  // namespace migra::testing
