// The console control events while the program runs. Ctrl-C and Ctrl-Break
// never end it: Ctrl-C reaches the keyboard as the key with code 3 (the
// console's processed input is off), and Ctrl-Break, which the console
// always signals, is delivered to the keyboard as the Ctrl-Break key. A
// console close, log-off or shut-down ends the program as a termination
// signal does on POSIX: the registered cleanups run (the console put back,
// a half-written new file removed), then the process ends.
#pragma once

#include <windows.h>

#include "platform/common/termination_cleanups.h"
#include "runtime/startup.h"

namespace migra::windows {

// The exit status of a process that a control event ended, as the system's
// own handling gives it.
inline constexpr UINT kEndedByControlEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// The close, log-off and shut-down events run the termination cleanups,
// then the process ends.
using common::add_termination_cleanup;

// Takes one Ctrl-Break that has arrived; false when none waits.
bool take_break_key();
// Forgets the Ctrl-Breaks that have arrived.
void discard_break_keys();
// An event that is set when a Ctrl-Break arrives, for a wait on input.
HANDLE break_event();

// The handler of the console control events; the console calls it on a
// thread of its own.
BOOL WINAPI on_control_event(DWORD type);

class ControlEvents : public SystemSettings {
 public:
  ControlEvents() = default;
  ~ControlEvents() override { put_back(); }
  ControlEvents(const ControlEvents&) = delete;
  ControlEvents& operator=(const ControlEvents&) = delete;

  // Installs the handler.
  void take_over() override;
  // Removes it: the system's own handling again.
  void put_back() override;

 private:
  bool taken_ = false;
};

}  // namespace migra::windows
