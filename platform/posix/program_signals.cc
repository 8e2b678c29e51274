#include "platform/posix/program_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace migra::posix {

namespace {

extern "C" void on_termination_signal(int sig) {
  const int saved_errno = errno;
  common::run_termination_cleanups();
  // Ends by the signal: the default action, delivered as soon as the handler
  // returns (the signal is blocked while the handler runs).
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  raise(sig);
  errno = saved_errno;
}

// The handler that runs the cleanups: one at a time, each of the signals
// that run it blocks the others while it runs. SIGTTOU and SIGTTIN blocked,
// the terminal is put back even from a background process group (the
// terminal then sends no stop signal).
struct sigaction termination_action() {
  struct sigaction terminate = {};
  terminate.sa_handler = on_termination_signal;
  sigemptyset(&terminate.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTTOU, SIGTTIN}) {
    sigaddset(&terminate.sa_mask, sig);
  }
  return terminate;
}

size_t index_of(int sig) {
  for (size_t i = 0; i < kProgramSignals.size(); ++i) {
    if (kProgramSignals[i] == sig) return i;
  }
  return kProgramSignals.size();
}

}  // namespace

bool in_background_of_terminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const pid_t foreground = ::tcgetpgrp(fd);
  ::close(fd);
  return foreground != -1 && foreground != ::getpgrp();
}

void end_on_signal_after_cleanups(int sig) {
  struct sigaction before = {};
  if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  const struct sigaction terminate = termination_action();
  sigaction(sig, &terminate, nullptr);
}

void ProgramSignals::take_over() {
  if (taken_) return;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const struct sigaction terminate = termination_action();
  const bool background = in_background_of_terminal();
  for (size_t i = 0; i < kProgramSignals.size(); ++i) {
    const int sig = kProgramSignals[i];
    if (sig == SIGTTIN || sig == SIGTTOU) {
      // In the foreground they stay as they were.
      sigaction(sig, background ? &ignore : nullptr, &saved_[i]);
      continue;
    }
    const bool ends = sig == SIGTERM || sig == SIGHUP;
    sigaction(sig, ends ? &terminate : &ignore, &saved_[i]);
  }
  taken_ = true;
}

void ProgramSignals::put_back() {
  if (!taken_) return;
  for (size_t i = 0; i < kProgramSignals.size(); ++i) {
    sigaction(kProgramSignals[i], &saved_[i], nullptr);
  }
  taken_ = false;
}

struct sigaction ProgramSignals::saved(int sig) const {
  const size_t i = index_of(sig);
  struct sigaction action = {};
  if (taken_ && i < saved_.size()) return saved_[i];
  sigaction(sig, nullptr, &action);
  return action;
}

}  // namespace migra::posix
