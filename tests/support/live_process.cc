#include "tests/support/live_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>
#include <stdexcept>

namespace migra::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorReply = "\x1b[1;1R";

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      throw std::runtime_error("write to the program failed");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Opens `path` in the child for `flags` onto descriptor `target`.
void open_onto(const std::string& path, int flags, int target) {
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) _exit(122);
  if (fd != target) {
    ::dup2(fd, target);
    ::close(fd);
  }
}

}  // namespace

LiveProcess::LiveProcess(const LiveProcessSpec& spec) : terminal_(spec.terminal) {
  // A program that has died makes a write to its input fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> argv = {const_cast<char*>(spec.program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  std::string slave_name;
  if (terminal_) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_name = ::ptsname(master);
    slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open the terminal's slave");
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(spec.columns);
    ws.ws_row = static_cast<unsigned short>(spec.rows);
    ::ioctl(slave_, TIOCSWINSZ, &ws);
    ::tcgetattr(slave_, &modes_at_start_);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    input_fd_ = output_fd_ = master;
  } else {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    if (spec.output_pipe_size > 0 &&
        ::fcntl(out_pipe[1], F_SETPIPE_SZ, spec.output_pipe_size) < 0) {
      throw std::runtime_error("cannot set the pipe's size");
    }
    if (spec.output_pipe_prefill > 0) {
      const std::string filler(spec.output_pipe_prefill, '.');
      if (::write(out_pipe[1], filler.data(), filler.size()) !=
          static_cast<ssize_t>(filler.size())) {
        throw std::runtime_error("cannot fill the pipe");
      }
    }
    ::fcntl(out_pipe[0], F_SETFL, ::fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);
    input_fd_ = in_pipe[1];
    output_fd_ = out_pipe[0];
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setsid();
    if (terminal_) {
      // The first terminal a session leader opens becomes its controlling
      // terminal.
      const int tty = ::open(slave_name.c_str(), O_RDWR);
      if (tty < 0) _exit(123);
      ::ioctl(tty, TIOCSCTTY, 0);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(tty, 2);
      if (tty > 2) ::close(tty);
      if (!spec.input_file.empty()) open_onto(spec.input_file, O_RDONLY, 0);
      if (!spec.output_file.empty()) open_onto(spec.output_file, O_WRONLY | O_CREAT | O_TRUNC, 1);
    } else {
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      open_onto("/dev/null", O_WRONLY, 2);
    }
    if (::chdir(spec.directory.c_str()) != 0) _exit(120);
    ::execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (!terminal_) {
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
  }
}

LiveProcess::~LiveProcess() {
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (input_fd_ >= 0 && input_fd_ != output_fd_) ::close(input_fd_);
  if (output_fd_ >= 0) ::close(output_fd_);
  if (slave_ >= 0) ::close(slave_);
}

void LiveProcess::write_input(std::string_view bytes) {
  if (input_fd_ < 0) throw std::runtime_error("input is closed");
  write_all(input_fd_, bytes);
}

void LiveProcess::close_input() {
  if (terminal_ || input_fd_ < 0) return;
  ::close(input_fd_);
  input_fd_ = -1;
}

bool LiveProcess::pump(std::chrono::milliseconds timeout) {
  if (output_fd_ < 0) return false;
  pollfd p{output_fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  bool got = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(output_fd_, buf, sizeof buf);
    if (n > 0) {
      const size_t before = output_.size();
      output_.append(buf, static_cast<size_t>(n));
      got = true;
      if (terminal_) {
        // Answer the cursor position query as a terminal would.
        const size_t from = before >= kCursorQuery.size() ? before - kCursorQuery.size() + 1 : 0;
        for (size_t at = output_.find(kCursorQuery, from); at != std::string::npos;
             at = output_.find(kCursorQuery, at + 1)) {
          write_all(input_fd_, kCursorReply);
        }
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return got;
}

void LiveProcess::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  exited_ = true;
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit_signal_ = WTERMSIG(status);
}

bool LiveProcess::wait_for_output(std::string_view text, size_t from,
                                  std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (output_.size() >= from && output_.find(text, from) != std::string::npos) return true;
    if (exited_) {
      if (!pump(std::chrono::milliseconds(0))) return false;
      continue;
    }
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
    reap(false);
  }
}

bool LiveProcess::wait_input_taken(std::chrono::milliseconds limit) {
  if (!terminal_) return false;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int waiting = 0;
    if (::ioctl(slave_, FIONREAD, &waiting) == 0 && waiting == 0) return true;
    if (exited_ || Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(10));
    reap(false);
  }
}

void LiveProcess::send_signal(int sig) {
  if (!exited_) ::kill(pid_, sig);
}

bool LiveProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!exited_) {
    if (Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
    reap(false);
  }
  while (pump(std::chrono::milliseconds(terminal_ ? 50 : 0))) {
  }
  return true;
}

termios LiveProcess::terminal_modes() const {
  termios modes{};
  if (slave_ >= 0) ::tcgetattr(slave_, &modes);
  return modes;
}

bool wait_until_in(pid_t pid, const std::string& where, std::chrono::milliseconds limit) {
  const std::string path = "/proc/" + std::to_string(pid) + "/wchan";
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::ifstream in(path);
    const std::string wchan((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (wchan.find(where) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace migra::testing
