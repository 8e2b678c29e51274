#include "runtime/startup.h"

#include <string_view>

#include "runtime/errors.h"
#include "runtime/termination.h"

namespace migra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kFailureStatus = 255;
// The failures found once the program has its console end with status 0.
constexpr int kMemoryFailureStatus = 0;

// The message of a run-time failure found before the run: its code and text.
void print_run_time_error(StandardStreams& out, std::string_view code, std::string_view text,
                          bool line_end_after) {
  direct_console_output(out, kLineEnd);
  direct_console_output(out, "run-time error ");
  direct_console_output(out, code);
  direct_console_output(out, kLineEnd);
  direct_console_output(out, text);
  if (line_end_after) direct_console_output(out, kLineEnd);
}

bool below(SystemVersion v, int major, int minor) {
  return v.major < major || (v.major == major && v.minor < minor);
}

}  // namespace

std::optional<int> check_system(StartupFacts& facts, StandardStreams& out) {
  const SystemVersion version = facts.system_version();
  // A system older than 2.0 has no exit status to give: the program returns
  // at once, and the caller sees 0.
  if (below(version, 2, 0)) return 0;
  if (below(version, 2, 10)) {
    print_run_time_error(out, "R6004", "- DOS 2.10 or later required", false);
    return kFailureStatus;
  }
  if (!facts.stack_placed()) {
    print_run_time_error(out, "R6000", "- stack overflow", true);
    return kFailureStatus;
  }
  if (!facts.floating_point_started()) {
    print_run_time_error(out, "R6002", "- floating point not loaded", true);
    return kFailureStatus;
  }
  return std::nullopt;
}

std::optional<int> check_memory(StartupFacts& facts, StandardStreams& out, Display* display) {
  int failure = 0;
  switch (facts.take_memory()) {
    case MemoryGrant::kTaken:
      break;
    case MemoryGrant::kArenaDestroyed:
    case MemoryGrant::kTooLittle:
      failure = err::kDosMemoryArenaError;
      break;
    case MemoryGrant::kRefused:
      failure = err::kFarHeapCorrupt;
      break;
  }
  if (failure == 0 && !facts.room_for_stack()) failure = err::kOutOfStackSpace;
  if (failure == 0 && !facts.room_for_text_storage()) failure = err::kOutOfMemory;
  if (failure == 0) return std::nullopt;
  if (display && out.output_is_console()) display->direct_output_follows();
  // The bare text, no line end before or after it.
  direct_console_output(out, error_text(failure));
  return kMemoryFailureStatus;
}

}  // namespace migra
