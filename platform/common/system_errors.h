// The shape that both hosts give their one table from a system error code to
// the DOS error class, and the debug log of the host calls that failed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/dos_error.h"

namespace migra::common {

// What the failing call was doing; a few codes mean different things
// depending on it (a missing entry on an open is a missing file, elsewhere a
// missing directory; no room on a create is a full directory).
enum class SystemCallKind {
  kOpen,    // opening an existing entry by its final name
  kCreate,  // creating a file or directory entry, or moving one into place
  kLookup,  // walking the directories of a path, changing directory
  kRead,    // reading data
  kWrite,   // writing, cutting or syncing data
  kClose,   // closing a handle
  kLock,    // taking a lock on a region or a file
  kStart,   // starting a program
};

// One row of a host's table: the first row that matches both the code and
// the kind of call (none: any) gives the class, so rows for one kind stand
// before the general row.
struct ErrorRow {
  int64_t code;
  std::optional<SystemCallKind> kind;
  DosError error;
};

// Matches a row of any kind of call.
inline constexpr std::optional<SystemCallKind> kAnyCall;

// The class that `table` gives `code` raised by a call of `kind`. Never
// kNone: a code that no row names (0 too) is kInvalidFunction.
DosError dos_error_from_table(std::span<const ErrorRow> table, int64_t code, SystemCallKind kind);

// The environment variable that names the debug log.
inline constexpr char kDebugLogVariable[] = "MIGRA_DEBUG_LOG";

// Whether a debug log is asked for: the variable is set and not empty. The
// hosts ask before they make a failure's text.
bool debug_log_asked();

// A failed host call as the debug log tells it: the system call's name and
// the host path it was given (empty when it took a handle).
struct FailedCall {
  std::string_view name;
  std::string_view path;
};

// When MIGRA_DEBUG_LOG names a file, appends one line to it for the failed
// `call`: its name, its path, the system's error `code` (`code_name` says
// which: "errno", "error") and the system's text for it. Control bytes are
// written as \xNN, so that a line is always one call. Nothing
// otherwise, and nothing that the user sees; a log that cannot be written is
// passed over. Keeps errno.
void log_failed_call(FailedCall call, std::string_view code_name, int64_t code,
                     std::string_view text);

}  // namespace migra::common
