/*
 * Turns a system error code into a DOS error class by searching a table the caller passes in, and
 * appends one line for each failed host call to a log file that an environment variable names.
 */
#include "platform/common/system_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/common/printable.h"

namespace migra::common {

DosError dos_error_from_table(std::span<const ErrorRow> table, int64_t code, SystemCallKind kind) {
  for (const ErrorRow& row : table) {
    if (row.code == code && (!row.kind || *row.kind == kind)) return row.error;
  }
  return DosError::kInvalidFunction;
}

bool debug_log_asked() {
  const char* log_path = std::getenv(kDebugLogVariable);
  return log_path != nullptr && *log_path != '\0';
}

void log_failed_call(FailedCall call, std::string_view code_name, int64_t code,
                     std::string_view text) {
  if (!debug_log_asked()) return;
  const char* log_path = std::getenv(kDebugLogVariable);
  // Building the line and writing the file can change errno, which the caller may still need, so
  // it is put back at the end.
  const int saved_errno = errno;
  std::string line = "migra: ";
  append_printable(line, call.name.empty() ? std::string_view("?") : call.name);
  line += " \"";
  // A path of "a", newline, "b" is logged as a\x0Ab.
  append_printable(line, call.path);
  line += "\": ";
  line += code_name;
  line += ' ';
  line += std::to_string(code);
  line += ": ";
  append_printable(line, text);
  line += '\n';
  // Opened for each line, in append mode: the log is seldom written, and
  // lines of two processes do not overwrite each other.
  if (std::FILE* log = std::fopen(log_path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), log);
    std::fclose(log);
  }
  errno = saved_errno;
}

}  // namespace migra::common
