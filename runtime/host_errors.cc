/*
 * Turns a DOS error and the kind of host call that failed into a run-time error number.
 * error_number decides in a fixed order: starting a program first, then device and sharing errors,
 * then the call itself. The helpers are plain switches over the error, so no state is kept between
 * calls.
 */
#include "runtime/host_errors.h"

#include "runtime/error_table.h"

namespace migra {

namespace {

// The device-error table: what the system reports during a disk or device
// access, and the error raised for it.
int device_error_number(DosError error) {
  switch (error) {
    case DosError::kSharingViolation:
    case DosError::kLockViolation:
    case DosError::kWriteProtect:
      return err::kPermissionDenied;
    case DosError::kUnknownUnit:
      return err::kDeviceUnavailable;
    case DosError::kOutOfPaper:
      return err::kOutOfPaper;
    case DosError::kWriteFault:
      return err::kDeviceFault;
    case DosError::kDriveNotReady:
      return err::kDiskNotReady;
    case DosError::kUnknownMedia:
      return err::kDiskMediaError;
    case DosError::kDeviceNotReady:
      return err::kDeviceTimeout;
    default:
      return err::kDeviceIoError;
  }
}

int open_error_number(DosError error, bool reading) {
  switch (error) {
    case DosError::kInvalidDrive:
      return err::kDeviceUnavailable;
    case DosError::kPathNotFound:
      return err::kPathNotFound;
    case DosError::kTooManyOpenFiles:
    case DosError::kDirectoryFull:
      return err::kTooManyFiles;
    case DosError::kAccessDenied:
      return err::kPathFileAccessError;
    case DosError::kNotEnoughMemory:
      return err::kOutOfMemory;
    default:
      // An error without a case of its own depends on the direction: opening to read reports a
      // missing file, opening to write reports too many files.
      return reading ? err::kFileNotFound : err::kTooManyFiles;
  }
}

}  // namespace

int error_number(DosError error, HostCall call) {
  if (call == HostCall::kStartProgram) {
    // Tested before the device table, so a write-protect error while starting a program gives
    // kIllegalFunctionCall and not kPermissionDenied.
    return error == DosError::kNotEnoughMemory ? err::kOutOfMemory : err::kIllegalFunctionCall;
  }
  // An error that either test accepts gets its number here, so the cases below see the remaining
  // ones.
  if (is_device_error(error) || is_sharing_error(error)) return device_error_number(error);
  switch (call) {
    case HostCall::kOpenForReading:
      return open_error_number(error, true);
    case HostCall::kOpenForWriting:
      return open_error_number(error, false);
    case HostCall::kTransfer:
      return error == DosError::kDiskFull ? err::kDiskFull : err::kPathFileAccessError;
    case HostCall::kCurrentDirectory:
      return err::kDeviceUnavailable;
    case HostCall::kDirectory:
      return error == DosError::kAccessDenied ? err::kPathFileAccessError : err::kPathNotFound;
    case HostCall::kLock:
    // Already returned at the top; named here so that the switch covers every HostCall value.
    case HostCall::kStartProgram:
      break;
  }
  // A lock held by another process is a sharing violation, above; nothing
  // else stops the run from taking its lock.
  return err::kPermissionDenied;
}

}  // namespace migra
