// The run-time errors by number, with their texts as the fatal report prints
// them.
#pragma once

#include <string>
#include <string_view>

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
// The error as a sentence names it: "error 53 (File not found)".
std::string error_named(int number);

// Whether the fatal report of this error names its location.
bool report_has_location(int number);

}  // namespace migra
