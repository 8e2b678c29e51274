// The one table that turns a host errno into the DOS error class the callers
// tell apart. Every system call of the POSIX host reports through it.
#pragma once

#include <string_view>

#include "platform/common/system_errors.h"
#include "runtime/dos_error.h"

namespace migra::posix {

using common::SystemCallKind;

// The DOS error class for errno `error_number` raised by a call of `kind`.
// Never kNone: an errno of 0 still reports a failure (kInvalidFunction). The
// failed `call` (the system call's name) and its host `path` go to the debug
// log with the errno.
DosError dos_error_from_errno(int error_number, SystemCallKind kind, std::string_view call = {},
                              std::string_view path = {});

}  // namespace migra::posix
