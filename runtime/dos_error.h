// The error classes that host services report, numbered as DOS numbers them.
// A call that reports one is never ignored unawares: where its failure
// changes nothing, the call site says so.
#pragma once

#include <cstdint>

namespace migra {

// clang-format cannot read the attribute before the enum base.
// clang-format off
enum class [[nodiscard]] DosError : uint16_t {
  kNone = 0,
  kInvalidFunction = 1,  // any failure with no closer class
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kArenaTrashed = 7,  // the system's memory control blocks are destroyed
  kNotEnoughMemory = 8,
  kInvalidDrive = 15,
  // Device errors: DOS delivers these through its critical-error path.
  kWriteProtect = 19,
  kUnknownUnit = 20,
  kDriveNotReady = 21,
  kCrcError = 23,
  kSeekError = 25,
  kUnknownMedia = 26,
  kSectorNotFound = 27,
  kOutOfPaper = 28,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kDiskFull = 39,
  kDirectoryFull = 82,      // no entry left to create a file in
  kDeviceNotReady = 0x115,  // a character device (not a disk) is not ready
};
// clang-format on

// True for the classes that DOS reports as device errors (critical errors).
constexpr bool is_device_error(DosError e) {
  return (e >= DosError::kWriteProtect && e <= DosError::kGeneralFailure) ||
         e == DosError::kDeviceNotReady;
}

// True for a sharing or lock violation.
constexpr bool is_sharing_error(DosError e) {
  return e == DosError::kSharingViolation || e == DosError::kLockViolation;
}

}  // namespace migra
