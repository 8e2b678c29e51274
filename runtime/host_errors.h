// The one place where a failure that a host service reports becomes the
// run-time error that the failing operation raises.
#pragma once

#include "runtime/dos_error.h"

namespace migra {

// What the program asked of the host when it failed.
enum class HostCall {
  kOpenForReading,    // opening a file to read it
  kOpenForWriting,    // opening or creating a file to write it, or its replacement
  kTransfer,          // reading, writing, cutting, committing or closing an open file
  kCurrentDirectory,  // telling a drive's current directory
  kDirectory,         // changing or making a directory
  kLock,              // a lock of the data directory or its data file
  kStartProgram,      // starting the command interpreter
};

// The error number for `error` reported by `call`. A device error or a
// sharing violation gives the number of the device-error table whatever the
// call, except for starting a program, which only tells a lack of memory (7)
// from every other failure (5).
[[nodiscard]] int error_number(DosError error, HostCall call);

}  // namespace migra
