/*
 * Builds the specs for programs that tests start, and runs those programs either to their end with
 * their output captured or in the background. A spec is made first, the shim helpers then add
 * entries to its environment, and run_process or start_process gives it a standard input and hands
 * a copy to spawn_child. run_process collects output through pipes until they close or the
 * deadline passes. start_process returns only a pid, which wait_process later turns into a result.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace migra::testing {

std::string built_program(const std::string& name) {
  return std::string(MIGRA_BINARY_DIR) + "/" + name;
}

ProcessSpec migra_spec(const std::string& directory, std::string input) {
  ProcessSpec spec;
  spec.program = built_program("migra");
  spec.directory = directory;
  spec.input = std::move(input);
  // This assigns the whole list, so entries such as those of with_lock_shim have to be added to
  // the spec afterwards.
  spec.env = {"PATH=/usr/bin:/bin"};
  return spec;
}

namespace {

// Adds the shim to LD_PRELOAD of `spec` once, after the address sanitizer's
// run-time in a sanitizer build; false where that run-time was not found.
bool preload_shim(ProcessSpec& spec) {
  const std::string sanitizer = MIGRA_ASAN_RUNTIME;
  if (sanitizer == "missing") return false;
  // The sanitizer's run-time has to come first among the loaded libraries. With "/x/asan.so" the
  // entry starts "LD_PRELOAD=/x/asan.so:" and the shim follows; with an empty setting the shim
  // stands alone.
  const std::string preload =
      "LD_PRELOAD=" + (sanitizer.empty() ? MIGRA_LOCK_SHIM : sanitizer + ":" + MIGRA_LOCK_SHIM);
  // Several shim helpers may be applied to one spec; an identical entry already there counts as
  // success and is not added twice.
  for (const std::string& entry : spec.env) {
    if (entry == preload) return true;
  }
  spec.env.push_back(preload);
  return true;
}

}  // namespace

bool with_lock_shim(ProcessSpec& spec, LockShim mode) {
  if (!preload_shim(spec)) return false;
  // Stands for LockShim::kNobody, the one mode without a test of its own below.
  const char* name = "nobody";
  if (mode == LockShim::kFail) name = "fail";
  if (mode == LockShim::kReplaceOnce) name = "replace-once";
  if (mode == LockShim::kReplaceAlways) name = "replace-always";
  spec.env.push_back(std::string("MIGRA_TEST_LOCKS=") + name);
  return true;
}

bool with_unremovable_new_files(ProcessSpec& spec) {
  if (!preload_shim(spec)) return false;
  spec.env.push_back("MIGRA_TEST_NEW_FILES=unremovable");
  return true;
}

bool with_clock_ahead(ProcessSpec& spec, int seconds) {
  if (!preload_shim(spec)) return false;
  spec.env.push_back("MIGRA_TEST_CLOCK_AHEAD=" + std::to_string(seconds));
  return true;
}

std::optional<uid_t> unprivileged_user() {
  if (geteuid() != 0) return std::nullopt;
  return static_cast<uid_t>(65534);
}

namespace {

// A descriptor of an unnamed file that holds the bytes, at its start, so
// that standard input is seekable and ends cleanly.
int input_file(const std::string& bytes) {
  // A writable array, because mkostemp puts the chosen name in place of the X's.
  char input_path[] = "/tmp/migra-input-XXXXXX";
  const int in = mkostemp(input_path, O_CLOEXEC);
  if (in < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive without its name, so nothing is left in /tmp however
  // the test ends.
  unlink(input_path);
  if (write(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(in);
    throw std::runtime_error("cannot write input");
  }
  // Writing left the offset at the end, where the child would read end of file at once.
  lseek(in, 0, SEEK_SET);
  return in;
}

// The spec with its standard input set: the caller's stream, or the bytes.
ProcessSpec with_input(const ProcessSpec& spec, Descriptor& input) {
  // The copy holds only the descriptor's number; `input` owns it and has to stay open until the
  // child is spawned.
  ProcessSpec child = spec;
  if (child.input_from.kind == ChildStream::Kind::kDefault) {
    input.reset(input_file(spec.input));
    child.input_from = ChildStream::descriptor(input.get());
  }
  return child;
}

ProcessResult result_of(const ChildExit& end) {
  ProcessResult result;
  result.status = end.status;
  result.signal = end.signal;
  return result;
}

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
  Descriptor in;
  ProcessSpec child = with_input(spec, in);
  int out[2], err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Descriptor out_read(out[0]), out_write(out[1]), err_read, err_write;
  if (!spec.errors_to_output) {
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    err_read.reset(err[0]);
    err_write.reset(err[1]);
  }
  if (child.output_to.kind == ChildStream::Kind::kDefault) {
    child.output_to = ChildStream::descriptor(out[1]);
  }
  if (child.errors_to.kind == ChildStream::Kind::kDefault) {
    child.errors_to = ChildStream::descriptor(spec.errors_to_output ? out[1] : err[1]);
  }
  const pid_t pid = spawn_child(child);
  // The parent's write ends must go, or the reads below would never see end of file. A stream the
  // caller directed elsewhere leaves its pipe without a writer, so its captured text is simply
  // empty.
  in.reset();
  out_write.reset();
  err_write.reset();

  ProcessResult captured;
  // Read the pipes while waiting, with a deadline.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeout_seconds);
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* into[2] = {&captured.output, &captured.errors};
  int open_pipes = spec.errors_to_output ? 1 : 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without limit. Less than a
    // millisecond left rounds to 0 and counts as expired.
    if (left.count() <= 0) {
      // The child, and what it started in a group of its own, which could
      // hold the pipes open.
      kill(pid, SIGKILL);
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (size_t i = 0; i < 2; ++i) {
      pollfd& p = fds[i];
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so this pipe is no longer watched. A read interrupted
        // by a signal (EINTR) leaves it open for the next round.
        p.fd = -1;
        --open_pipes;
      }
    }
  }
  // What is left in a pipe that is still open after the kill.
  for (size_t i = 0; i < 2; ++i) {
    if (fds[i].fd < 0) continue;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[i].fd, buf, sizeof buf)) > 0) into[i]->append(buf, static_cast<size_t>(n));
  }
  // Reaped only after the pipes are read, since a child blocked on a full pipe could not exit.
  ProcessResult result = result_of(reap_child(pid));
  result.output = std::move(captured.output);
  result.errors = std::move(captured.errors);
  return result;
}

pid_t start_process(const ProcessSpec& spec) {
  Descriptor in;
  ProcessSpec child = with_input(spec, in);
  // Nobody reads this child's output, so a pipe could fill and block it; streams the caller chose
  // are kept.
  for (ChildStream* s : {&child.output_to, &child.errors_to}) {
    if (s->kind == ChildStream::Kind::kDefault) *s = ChildStream::null_device(O_WRONLY);
  }
  return spawn_child(child);
}

ProcessResult wait_process(pid_t pid, int timeout_seconds) {
  return result_of(
      wait_child(pid, std::chrono::seconds(timeout_seconds), std::chrono::microseconds(200), true));
}

}  // namespace migra::testing
