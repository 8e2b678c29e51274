/*
 * Throws the exceptions that unwind the program: run-time errors, and ends carrying an exit
 * status.
 */
#include "runtime/raising.h"

namespace migra {

void raise_error(int number) { throw RuntimeError(number); }

void end_program() { end_program(0); }

void end_program(int status) { throw ProgramEnd(status, true); }

void end_at_end_of_input() { throw ProgramEnd(0, false); }

}  // namespace migra
