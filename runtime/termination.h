// The ends of the program: the normal end, and the fatal report of an error
// that no handler took.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "runtime/startup.h"

namespace migra {

// The normal end, end_program(), is declared with the other ends in
// runtime/raising.h.

using MainProgram = std::function<void(Runtime&)>;

// How long the key wait after a fatal report pauses before it discards the
// keys typed ahead.
inline constexpr std::chrono::milliseconds kKeyWaitPause{200};

// Runs the main program to its end and returns the exit status: 0 after the
// normal end, 255 after a fatal report. Every file is closed and the console
// is put back on every path; so are the system settings, when given.
int run_program(Runtime& rt, const MainProgram& main_program);
int run_program(Runtime& rt, const MainProgram& main_program, SystemSettings& system);

// The bytes of the fatal report of `number` raised at `location`.
std::string fatal_report(int number, CodeAddress location);

// Writes bytes to standard output past the console, as the system's direct
// console output does: the report and the start-up texts go this way. The
// bytes go in one write; the host's output takes them as they come.
void direct_console_output(StandardStreams& streams, std::string_view bytes);

}  // namespace migra
