/*
 * Starts a program in a forked child with chosen streams, session, directory, user and limits,
 * then exchanges bytes with it over pipes or a pseudo-terminal. ChildSession ties the parts
 * together: start must come first, and the waiting methods then alternate between pump, which
 * collects output, and reap, which looks for the program's end. Once the end is seen, drain
 * fetches the remaining output a single time. The flags exited_ and drained_ keep a process from
 * being waited for twice and the output from being drained twice.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace migra::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The step of the bounded waits: how often they look whether the program
// has ended (on a terminal its end does not wake a read, as the test keeps
// the terminal open).
constexpr milliseconds kStep{20};

// Written to the terminal's slave by the test once the program has ended:
// when it comes back, everything the program wrote before it has come too.
constexpr std::string_view kEndMarker = "\x1b_migra-child-process-end\x1b\\";

// A string handed to the system must not hold a NUL, which would cut it
// short.
char* system_string(const std::string& s) {
  if (s.find('\0') != std::string::npos) throw std::invalid_argument("NUL byte in a name");
  // execve takes pointers to non-const char. The result points into s, so the string must stay
  // alive and unchanged until the child has called execve.
  return const_cast<char*>(s.c_str());
}

// A process either exits or is killed by a signal, so at most one of the two fields is set and the
// other keeps its default.
ChildExit exit_of(int status) {
  ChildExit e;
  if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// What a child does with a standard stream, made before the fork so that the
// child only makes system calls.
struct StreamPlan {
  int fd = -1;                 // the descriptor to put in place, or -1
  const char* path = nullptr;  // or the file to open
  int flags = 0;
};

// For other kinds the plan stays empty, and the child keeps the stream it inherited.
StreamPlan plan_of(const ChildStream& s) {
  StreamPlan p;
  if (s.kind == ChildStream::Kind::kDescriptor) p.fd = s.fd;
  if (s.kind == ChildStream::Kind::kFile) {
    p.path = system_string(s.path);
    p.flags = s.flags;
  }
  return p;
}

// In the child: puts the planned streams in place of descriptors 0 to 2.
// Every descriptor to be put in place is first moved above 2, so that none
// is overwritten before its turn.
void set_streams(StreamPlan (&plans)[3]) {
  // The mode 0644 matters only when the flags create the file. Failures leave through _exit, so
  // that exit handlers and buffered output copied from the test process do not run a second time
  // in the child.
  for (int target = 0; target < 3; ++target) {
    StreamPlan& p = plans[target];
    if (p.path) {
      p.fd = ::open(p.path, p.flags | O_CLOEXEC, 0644);
      if (p.fd < 0) ::_exit(kChildStreamFileFailed);
    }
  }
  // With input from 1 and output to 0, for example, both are moved to 3 or above before either
  // target is replaced. The move also avoids a dup2 onto the same number, which would do nothing
  // and leave a close-on-exec flag set.
  for (StreamPlan& p : plans) {
    if (p.fd >= 0 && p.fd <= 2) {
      p.fd = ::fcntl(p.fd, F_DUPFD_CLOEXEC, 3);
      if (p.fd < 0) ::_exit(kChildStreamFailed);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (plans[target].fd >= 0 && ::dup2(plans[target].fd, target) < 0) ::_exit(kChildStreamFailed);
  }
  // Closing waits until every dup2 is done, because several plans may share one descriptor, as
  // with a terminal. A repeated close of the same number then merely fails.
  for (const StreamPlan& p : plans) {
    if (p.fd > 2) ::close(p.fd);  // copies made above and opened files; others are closed on exec
  }
}

}  // namespace

// The old descriptor is closed first, so fd must not be the one already held.
void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

ChildStream ChildStream::null_device(int flags) { return file("/dev/null", flags); }

// Returns the child's process id in the parent, which must reap it later. Bad arguments and a
// failed fork throw here; a setup step that fails in the child can only be reported through its
// exit status, one of the kChild... values.
pid_t spawn_child(const ProcessSpec& spec) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv = {system_string(spec.program)};
  for (const std::string& a : spec.args) argv.push_back(system_string(a));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(system_string(e));
  envp.push_back(nullptr);
  const char* directory = spec.directory.empty() ? nullptr : system_string(spec.directory);
  StreamPlan plans[3] = {plan_of(spec.input_from), plan_of(spec.output_to),
                         plan_of(spec.errors_to)};
  // The system gives a controlling terminal only to a session leader, which the child becomes
  // through setsid.
  if (spec.controlling_terminal >= 0 && !spec.new_session) {
    throw std::invalid_argument("a controlling terminal needs a session of its own");
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;

  // setsid also makes the child leader of a new process group whose id is its own pid, which lets
  // wait_child kill the whole group. The terminal is claimed before set_streams, which may close
  // that descriptor.
  if (spec.new_session) {
    if (::setsid() < 0) ::_exit(kChildSessionFailed);
    if (spec.controlling_terminal >= 0 && ::ioctl(spec.controlling_terminal, TIOCSCTTY, 0) != 0)
      ::_exit(kChildSessionFailed);
  }
  // Stream files are opened before the directory and user change, so relative paths start from the
  // test's directory and the test's own rights apply.
  set_streams(plans);
  // Comes after the streams are in place, so that descriptors 0 to 2 can be closed here too.
  for (int fd : spec.closed_descriptors) ::close(fd);
  if (spec.file_size_limit) {
    const rlimit limit{*spec.file_size_limit, *spec.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kChildFileSizeLimitFailed);
  }
  if (directory && ::chdir(directory) != 0) ::_exit(kChildDirectoryFailed);
  // The group goes first: once the user id has been given up, the process may no longer have the
  // right to change its group.
  if (spec.run_as && (::setgid(*spec.run_as) != 0 || ::setuid(*spec.run_as) != 0)) {
    ::_exit(kChildUserFailed);
  }
  // The program starts with SIGPIPE as a user's shell gives it, whatever the
  // test process set for itself.
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(kChildExecFailed);
}

ChildExit reap_child(pid_t pid) {
  int status = 0;
  // A signal arriving in the test process can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return exit_of(status);
}

std::optional<ChildExit> try_reap_child(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) throw std::runtime_error("waitpid failed");
  // With WNOHANG, waitpid returns 0 while the child is still running.
  if (done != pid) return std::nullopt;
  return exit_of(status);
}

// Polls every `step` and kills the child once the limit has passed. whole_group needs a child that
// leads its own process group, as one started with new_session does.
ChildExit wait_child(pid_t pid, milliseconds limit, std::chrono::microseconds step,
                     bool whole_group) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Looking before testing the deadline means that even a limit of 0 notices a child that has
    // already ended.
    if (const std::optional<ChildExit> done = try_reap_child(pid)) return *done;
    if (Clock::now() >= deadline) {
      ::kill(whole_group ? -pid : pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait needs no limit. If the child ended just before the
      // kill, its pid was still reserved, as nobody had reaped it.
      return reap_child(pid);
    }
    std::this_thread::sleep_for(step);
  }
}

void write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The terminal's master is non-blocking and reports a full queue this way; the poll waits
      // for room instead of spinning.
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      throw std::runtime_error("write to the program failed");
    }
    // A write may take only part of the bytes, and the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

// What a non-blocking descriptor has, waiting at most `timeout` for it.
std::string read_some(int fd, milliseconds timeout) {
  // An empty result can mean a timeout, the end or an error; callers learn of the program's end
  // from reap instead. The descriptor must be non-blocking, or the loop below would hang after the
  // last available byte.
  std::string got;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // nothing more for now, or the end
  }
  return got;
}

}  // namespace

// O_NOCTTY on both sides keeps the test process from gaining this terminal as its own controlling
// terminal. The modes are recorded before any program can change them.
PseudoTerminal::PseudoTerminal(int columns, int rows)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  const int master = master_.get();
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (slave_.get() < 0 || ::ioctl(master, TIOCSWINSZ, &ws) != 0 ||
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
      ::tcgetattr(slave_.get(), &modes_at_start_) != 0) {
    throw std::runtime_error("cannot set up the pseudo-terminal");
  }
}

// A changed size also makes the system send SIGWINCH to the terminal's foreground process group.
void PseudoTerminal::resize(int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) {
    throw std::runtime_error("cannot resize the pseudo-terminal");
  }
}

termios PseudoTerminal::modes() const {
  termios t{};
  if (::tcgetattr(slave_.get(), &t) != 0) throw std::runtime_error("tcgetattr failed");
  return t;
}

// Asks the slave side how many input bytes are still unread. A failing query counts as not taken.
bool PseudoTerminal::input_taken() const {
  int waiting = 0;
  return ::ioctl(slave_.get(), FIONREAD, &waiting) == 0 && waiting == 0;
}

std::string PseudoTerminal::read_to_end(milliseconds limit) {
  write_all_to(slave_.get(), kEndMarker);
  std::string tail;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // The search covers all that has been gathered, so a marker split between two reads is still
    // found. If the limit passes first, the bytes received so far are returned.
    tail += read_some(master_.get(), kStep);
    const size_t at = tail.find(kEndMarker);
    if (at != std::string::npos) {
      tail.erase(at, kEndMarker.size());
      break;
    }
  }
  return tail;
}

ChildSession::ChildSession(std::optional<std::pair<int, int>> terminal_size,
                           milliseconds drain_limit)
    : drain_limit_(drain_limit) {
  if (terminal_size) {
    terminal_.emplace(terminal_size->first, terminal_size->second);
    // Both directions use the one master descriptor, which terminal_ continues to own; the
    // destructor therefore closes these two only when pipes are in use.
    input_fd_ = output_fd_ = terminal_->master();
  }
}

ChildSession::~ChildSession() {
  // The kill must precede the blocking reap, which could otherwise wait forever for a program that
  // does not end by itself.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (!terminal_) {
    if (input_fd_ >= 0) ::close(input_fd_);
    if (output_fd_ >= 0) ::close(output_fd_);
  }
}

// The spec is taken by value because its default streams are filled in here.
void ChildSession::start(ProcessSpec spec) {
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (terminal_) {
    const int slave = terminal_->slave();
    spec.controlling_terminal = slave;
    spec.new_session = true;
    for (ChildStream* s : {&spec.input_from, &spec.output_to, &spec.errors_to}) {
      if (s->kind == ChildStream::Kind::kDefault) *s = ChildStream::descriptor(slave);
    }
  }
  // The child's ends of the pipes, closed here once it has them.
  auto close_child_ends = [&] {
    if (in_pipe[0] >= 0) ::close(in_pipe[0]);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  };
  try {
    if (!terminal_) set_up_pipes(spec, in_pipe, out_pipe);
    pid_ = spawn_child(spec);
  } catch (...) {
    // The session's own pipe ends are already stored in its members, so the destructor closes
    // those.
    close_child_ends();
    throw;
  }
  close_child_ends();
}

// Only the reading end of the output pipe becomes non-blocking; the program still writes to an
// ordinary blocking pipe.
void ChildSession::set_up_pipes(ProcessSpec& spec, int (&in_pipe)[2], int (&out_pipe)[2]) {
  const int output_pipe_size = spec.output_pipe_size;
  const size_t output_pipe_prefill = spec.output_pipe_prefill;
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Stored at once, so that it is closed by the destructor even if a later step throws.
  input_fd_ = in_pipe[1];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  output_fd_ = out_pipe[0];
  if (output_pipe_size > 0 && ::fcntl(out_pipe[1], F_SETPIPE_SZ, output_pipe_size) < 0) {
    throw std::runtime_error("cannot set the pipe's size");
  }
  // The filler leaves less room for the program and arrives ahead of its output. It must fit in
  // the pipe, since nothing reads yet and this write would block.
  if (output_pipe_prefill > 0) {
    const std::string filler(output_pipe_prefill, '.');
    if (::write(out_pipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      throw std::runtime_error("cannot fill the pipe");
    }
  }
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
  if (spec.input_from.kind == ChildStream::Kind::kDefault) {
    spec.input_from = ChildStream::descriptor(in_pipe[0]);
  }
  if (spec.output_to.kind == ChildStream::Kind::kDefault) {
    spec.output_to = ChildStream::descriptor(out_pipe[1]);
  }
  if (spec.errors_to.kind == ChildStream::Kind::kDefault) {
    spec.errors_to = ChildStream::null_device(O_WRONLY);
  }
}

void ChildSession::write_input(std::string_view bytes) {
  if (input_fd_ < 0) throw std::runtime_error("input is closed");
  write_all_to(input_fd_, bytes);
}

// On pipes the program then reads the end of its input. A terminal has no separate input end, so
// nothing happens there.
void ChildSession::close_input() {
  if (terminal_ || input_fd_ < 0) return;
  ::close(input_fd_);
  input_fd_ = -1;
}

void ChildSession::send_signal(int sig) {
  // Once reaped, the pid may belong to another process.
  if (!exited_) ::kill(pid_, sig);
}

// False means that no bytes came within the timeout, not that the output has ended.
bool ChildSession::pump(milliseconds timeout) {
  if (output_fd_ < 0) return false;
  const std::string got = read_some(output_fd_, timeout);
  if (got.empty()) return false;
  take(got);
  return true;
}

void ChildSession::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  if (block) {
    end_ = reap_child(pid_);
  } else if (const std::optional<ChildExit> done = try_reap_child(pid_)) {
    end_ = *done;
  } else {
    return;
  }
  exited_ = true;
}

void ChildSession::drain() {
  // Draining a terminal writes the end marker to it, so it must happen only after the program's
  // end, and once.
  if (drained_) return;
  drained_ = true;
  if (terminal_) {
    const std::string tail = terminal_->read_to_end(drain_limit_);
    if (!tail.empty()) take(tail);
  } else {
    // The pipe holds everything the program wrote.
    while (pump(milliseconds(0))) {
    }
  }
}

// The condition is tested once more after draining, because the last output may have been written
// between the final pump and the program's end.
bool ChildSession::wait_until(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (exited_) {
      drain();
      return done();
    }
    if (Clock::now() >= deadline) return false;
    pump(kStep);
    reap(false);
  }
}

// Each arrival restarts the quiet period: with quiet at 100 ms and output at 0 and 60 ms, it
// succeeds at about 160 ms. The program's end is not looked for here.
bool ChildSession::settle(milliseconds quiet, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto last_output = Clock::now();
  while (Clock::now() - last_output < quiet) {
    if (Clock::now() >= deadline) return false;
    if (pump(kStep)) last_output = Clock::now();
  }
  return true;
}

bool ChildSession::wait_exit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!exited_) {
    if (Clock::now() >= deadline) return false;
    pump(kStep);
    reap(false);
  }
  drain();
  return true;
}

bool ChildSession::wait_input_taken(milliseconds limit) {
  if (!terminal_) return false;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (terminal_->input_taken()) return true;
    if (exited_ || Clock::now() >= deadline) return false;
    // Output is still collected while waiting, so a program blocked on a full terminal can go on
    // to read its input.
    pump(milliseconds(10));
    reap(false);
  }
}

termios ChildSession::terminal_modes() const { return terminal_ ? terminal_->modes() : termios{}; }

const termios& ChildSession::modes_at_start() const {
  // Static, so that the returned reference stays valid when there is no terminal.
  static const termios kNone{};
  return terminal_ ? terminal_->modes_at_start() : kNone;
}

}  // namespace migra::testing
