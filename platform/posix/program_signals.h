// The signal dispositions of the program while it runs, and what a SIGTERM
// or SIGHUP does.
//
// The break keys never stop the program: SIGINT and SIGQUIT are ignored, as
// the system's break handler is replaced by one that returns at once. (The
// terminal's own break checking, the signal keys, is switched off with raw
// mode by the terminal session and put back with the terminal.) A closed pipe
// on standard output goes unnoticed (SIGPIPE ignored), as a failed write
// does. SIGTERM and SIGHUP run the registered cleanups (put the terminal back,
// remove a half-written replacement) and end the program by the signal.
//
// A run in a background process group of its terminal (a shell's `&`,
// `timeout`, a tool that starts it in a group of its own) takes no terminal,
// and the terminal never stops it: SIGTTIN and SIGTTOU are ignored, so that a
// read of the terminal ends as input that has run out and a write goes out.
// The handler of SIGTERM and SIGHUP runs with both blocked, so that putting
// the terminal back is never stopped either.
//
// The dispositions in force before are saved, and put back at every end of
// the program, so that a child program gets them as the user left them.
#pragma once

#include <signal.h>

#include <array>

#include "platform/common/termination_cleanups.h"
#include "runtime/startup.h"

namespace migra::posix {

// The signals whose dispositions the program sets.
inline constexpr std::array<int, 7> kProgramSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM,
                                                       SIGHUP, SIGTTIN, SIGTTOU};

// Whether the process has a controlling terminal whose foreground process
// group is not its own.
bool in_background_of_terminal();

// The SIGTERM and SIGHUP handler runs the termination cleanups, then the
// program ends by the signal.
using common::add_termination_cleanup;

// Makes `sig` end the program by the signal after the registered cleanups,
// unless it was ignored when the program started (as under nohup): it then
// stays ignored.
void end_on_signal_after_cleanups(int sig);

class ProgramSignals : public SystemSettings {
 public:
  ProgramSignals() = default;
  ~ProgramSignals() override { put_back(); }
  ProgramSignals(const ProgramSignals&) = delete;
  ProgramSignals& operator=(const ProgramSignals&) = delete;

  void take_over() override;
  void put_back() override;

  // The disposition of `sig` (one of kProgramSignals) before take_over; the
  // current one when nothing has been taken over.
  struct sigaction saved(int sig) const;

 private:
  std::array<struct sigaction, kProgramSignals.size()> saved_{};
  bool taken_ = false;
};

}  // namespace migra::posix
