// What runs when the program is ended from outside (a termination signal on
// POSIX; a console close, log-off or shut-down on Windows): the cleanups
// that put the console back and remove half-written files, registered in
// advance where a signal handler or the console's handler thread reaches
// them without allocating or locking.
#pragma once

namespace migra::common {

// The most cleanups that can be registered.
inline constexpr int kMaxTerminationCleanups = 8;

// Adds a function that run_termination_cleanups calls, in the order added.
// It must be async-signal-safe. False when every place is taken.
bool add_termination_cleanup(void (*cleanup)());

// Calls every registered cleanup, in the order added. Async-signal-safe.
void run_termination_cleanups();

}  // namespace migra::common
