// The ends of the program: the normal end, and the fatal report of an error
// that no handler took.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace migra {

// The normal end: every file closed, exit status 0. Never returns.
[[noreturn]] void end_program();

// Runs the main program to its end and returns the exit status: 0 after the
// normal end, 255 after a fatal report. Every file is closed and the console
// is put back on every path.
int run_program(Runtime& rt, void (*main_program)(Runtime&));

// The bytes of the fatal report of `number` raised at `location`.
std::string fatal_report(int number, CodeAddress location);

}  // namespace migra
