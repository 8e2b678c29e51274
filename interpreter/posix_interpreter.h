// migra-command, the interpreter's program on a POSIX host: the shared
// interpreter (interpreter.h) over the POSIX host's files, its drive table
// and its copies (platform/posix/posix_copy.h).
#pragma once

#include "platform/posix/drives.h"

namespace migra::interpreter {

// Makes current the mapped drive whose root holds the host's working
// directory (the deepest such root), with that directory as its current one,
// so that a child started in a drive's directory starts on that drive.
void start_on_working_directory_drive(posix::DriveTable& drives);

// The interpreter's entry: "/C command" runs one command; no arguments runs
// commands read from standard input until EXIT.
int interpreter_main(int argc, char** argv, char** envp);

}  // namespace migra::interpreter
