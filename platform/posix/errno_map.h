// The one table that turns a host errno into the DOS error class the callers
// tell apart. Every system call of the POSIX host reports through it.
#pragma once

#include "runtime/dos_error.h"

namespace migra::posix {

// What the failing call was doing; a few errno values mean different things
// depending on it (ENOENT on an open is a missing file, elsewhere a missing
// directory; EIO on a read is a read fault).
enum class HostOp {
  kOpen,    // opening an existing entry by its final name
  kCreate,  // creating a file or directory entry
  kLookup,  // walking the directories of a path, changing directory
  kRead,    // reading data
  kWrite,   // writing, cutting or syncing data
  kClose,   // closing a handle
  kLock,    // taking a lock on a region or a file
};

// The DOS error class for errno `error_number` raised by `op`. Never kNone:
// an errno of 0 still reports a failure (kInvalidFunction).
DosError dos_error_from_errno(int error_number, HostOp op);

}  // namespace migra::posix
