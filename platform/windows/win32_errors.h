// The one table that turns a Win32 error code into the DOS error class the
// callers tell apart. Every system call of the Windows host reports through
// it.
#pragma once

#include <cstdint>

#include "runtime/dos_error.h"

namespace migra::windows {

// What the failing call was doing; a few codes mean different things
// depending on it (a file that is not found on an open is a missing file,
// elsewhere a missing directory; no room on a create is a full directory).
enum class Win32Op {
  kOpen,    // opening an existing entry by its final name
  kCreate,  // creating a file or directory entry, or moving one into place
  kLookup,  // walking the directories of a path, changing directory
  kRead,    // reading data
  kWrite,   // writing, cutting or flushing data
  kClose,   // closing a handle
  kStart,   // starting a program
};

// The DOS error class for Win32 error `code` (GetLastError) raised by `op`.
// Never kNone: a code of 0 still reports a failure (kInvalidFunction).
DosError dos_error_from_win32(uint32_t code, Win32Op op);

}  // namespace migra::windows
