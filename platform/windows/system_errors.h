// The one table that turns a Win32 error code into the DOS error class the
// callers tell apart. Every system call of the Windows host reports through
// it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/common/system_errors.h"
#include "runtime/dos_error.h"

namespace migra::windows {

using common::SystemCallKind;

// The DOS error class for Win32 error `code` (GetLastError) raised by a call
// of `kind`. Never kNone: a code of 0 still reports a failure
// (kInvalidFunction). The failed `call` (the system call's name) and its
// `path` go to the debug log with the code. Keeps GetLastError.
DosError dos_error_from_win32(uint32_t code, SystemCallKind kind, std::string_view call = {},
                              std::wstring_view path = {});

}  // namespace migra::windows
