// Run-time errors: their numbers and texts, the error raised by a failing
// operation, and where it was raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "runtime/dos_error.h"

namespace migra {

// Ordinary error numbers (1-255) that the run-time raises.
namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kNoResume = 19;
inline constexpr int kResumeWithoutError = 20;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEndOfFile = 62;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// Internal failures: outside 1-255, never taken by a handler.
inline constexpr int kStringSpaceCorrupt = 0x101;
inline constexpr int kOutOfStackSpace = 0x102;
inline constexpr int kDosMemoryArenaError = 0x103;
inline constexpr int kFarHeapCorrupt = 0x104;
}  // namespace err

// Whether the number is an ordinary error, one that a handler may take.
constexpr bool is_ordinary_error(int number) { return number >= 1 && number <= 255; }

// The error's text from the message table; "Unprintable error" when it has none.
std::string_view error_text(int number);

// Whether the fatal report of this error names its location.
bool report_has_location(int number);

// The error raised for a device error or a sharing violation that the host
// reported during a disk or device access.
int device_error_number(DosError error);

// The error raised when the host fails to change or make a directory: a
// device error or sharing violation as above, 75 for access denied, 76 for
// every other failure.
int directory_error_number(DosError error);

// The error raised when the host fails to tell a drive's current directory:
// a device error or sharing violation as above, 68 for every other failure.
int current_directory_error_number(DosError error);

// A place in the program's code: four and four hexadecimal digits in reports.
struct CodeAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const CodeAddress&) const = default;
};

// A raised run-time error. Operations throw it; handlers and the fatal report
// catch it.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
};

// Raises error `number`: never returns.
[[noreturn]] void raise_error(int number);

// Ends the program with an exit status, as the normal end does: thrown by
// end_program and by a key poll on exhausted redirected input.
struct ProgramEnd {
  int status = 0;
  bool check_no_resume = true;  // end_program tests for a handler still running
};

// An error raised once the program is ending, which no handler takes: it goes
// straight to the fatal report.
class FatalError : public std::exception {
 public:
  explicit FatalError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "fatal run-time error"; }

 private:
  int number_;
};

class Activation;

// The error state of a run: the current error number, the address of the
// statement being executed, which the fatal report names, and the chain of
// activations of the procedures that are running (runtime/trapping.h).
struct ErrorState {
  // Notes the statement about to run, for the fatal report.
  void at(CodeAddress address) { location = address; }

  int current_error = 0;
  CodeAddress location;
  Activation* innermost = nullptr;  // none: only the main program runs
  int depth = 0;                    // activations in the chain
};

}  // namespace migra
