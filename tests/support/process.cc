#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace migra::testing {

namespace {

// Reads everything the pipe delivers until it closes.
void drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string built_program(const std::string& name) { return std::string(MIGRA_BINARY_DIR) + "/" + name; }

std::optional<uid_t> unprivileged_user() {
  if (geteuid() != 0) return std::nullopt;
  return static_cast<uid_t>(65534);
}

namespace {

// A descriptor of an unnamed file that holds the bytes, at its start, so
// that standard input is seekable and ends cleanly.
int input_file(const std::string& bytes) {
  char input_path[] = "/tmp/migra-input-XXXXXX";
  int in = mkstemp(input_path);
  if (in < 0) throw std::runtime_error("mkstemp failed");
  unlink(input_path);
  if (write(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write input");
  }
  lseek(in, 0, SEEK_SET);
  return in;
}

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
  int in = input_file(spec.input);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

  std::vector<char*> argv = {const_cast<char*>(spec.program.c_str())};
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: the program runs headless
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(in);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    for (int fd : spec.closed_descriptors) close(fd);
    if (spec.file_size_limit) {
      const rlimit limit{*spec.file_size_limit, *spec.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(119);
    }
    if (chdir(spec.directory.c_str()) != 0) _exit(120);
    if (spec.run_as) {
      if (setgid(*spec.run_as) != 0 || setuid(*spec.run_as) != 0) _exit(121);
    }
    execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in);
  close(out[1]);
  close(err[1]);

  ProcessResult result;
  // Read both pipes while waiting, with a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeout_seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == out[0] ? result.output : result.errors).append(buf, static_cast<size_t>(n));
      } else {
        close(p.fd);
        p.fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) {
      drain(p.fd, p.fd == out[0] ? result.output : result.errors);
      close(p.fd);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

pid_t start_process(const ProcessSpec& spec) {
  const int in = input_file(spec.input);
  std::vector<char*> argv = {const_cast<char*>(spec.program.c_str())};
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    dup2(in, 0);
    close(in);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
    if (chdir(spec.directory.c_str()) != 0) _exit(120);
    execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in);
  return pid;
}

ProcessResult wait_process(pid_t pid, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(200);
  }
  ProcessResult result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace migra::testing
