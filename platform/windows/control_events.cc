#include "platform/windows/control_events.h"

#include <atomic>

namespace migra::windows {

namespace {

std::atomic<int> g_breaks{0};

}  // namespace

HANDLE break_event() {
  static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

bool take_break_key() {
  int waiting = g_breaks.load();
  while (waiting > 0) {
    if (g_breaks.compare_exchange_weak(waiting, waiting - 1)) return true;
  }
  return false;
}

void discard_break_keys() { g_breaks = 0; }

BOOL WINAPI on_control_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      return TRUE;
    case CTRL_BREAK_EVENT:
      ++g_breaks;
      SetEvent(break_event());
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      common::run_termination_cleanups();
      // Ended at once, from this thread: the main thread may be anywhere,
      // holding any lock, so nothing more of the process runs.
      TerminateProcess(GetCurrentProcess(), kEndedByControlEvent);
      return TRUE;
    default:
      return FALSE;
  }
}

void ControlEvents::take_over() {
  if (taken_) return;
  taken_ = SetConsoleCtrlHandler(on_control_event, TRUE) != 0;
}

void ControlEvents::put_back() {
  if (!taken_) return;
  SetConsoleCtrlHandler(on_control_event, FALSE);
  taken_ = false;
}

}  // namespace migra::windows
