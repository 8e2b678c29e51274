// Command execution: one command line handed to the system's command
// interpreter, which runs to its end while the program steps aside.
#pragma once

#include <vector>

#include "runtime/runtime.h"
#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

inline constexpr int kLongestCommand = 124;

// The command tail the interpreter receives: the count of the characters that
// follow, "/C " and the command (nothing for an empty command), then CR.
// Error 5 for a command of more than 124 characters.
Bytes command_tail(const Text& command);

// The interpreter's path: the rest of the first environment entry that begins
// with exactly "COMSPEC=", or "\COMMAND.COM" on the current drive.
Bytes interpreter_path(const std::vector<Bytes>& environment);
// The error that run_command would raise before the interpreter starts (it
// cannot be started here, Programs::start_error); 0 where it would start it.
int interpreter_start_error(Runtime& rt);

// Hands the command to the interpreter and waits for it: error 5 (too long,
// or the interpreter could not be started) or 7 (no memory or process for
// it). The console continues where the interpreter's output ended.
void run_command(Runtime& rt, const Text& command);

}  // namespace migra
