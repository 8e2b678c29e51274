/*
 * Turns a Win32 error code and the kind of call that raised it into a DosError by a lookup in one
 * constant table. When the debug log is asked for, the call, its path, the code and the system's
 * wording are logged first, which has no influence on the result. The caller's last error is saved
 * before the logging and set again after it. The removal of stale temporaries drops the result and
 * calls for the log entry alone.
 */
#include "platform/windows/system_errors.h"

#include <windows.h>

#include <string>

#include "platform/windows/text.h"

// Codes that some MinGW headers lack.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace migra::windows {

namespace {

using common::ErrorRow;
// Marks a row that holds whatever kind of call raised the code. Where a code also has rows for a
// particular kind, those stand before its kAny row; keep that order when adding one.
// ERROR_DISK_FULL, for example, is kDirectoryFull for kCreate and kDiskFull for the other kinds.
constexpr std::optional<SystemCallKind> kAny = common::kAnyCall;

// clang-format off
const ErrorRow kTable[] = {
    // code                      operation                class
    {ERROR_FILE_NOT_FOUND,       SystemCallKind::kOpen,   DosError::kFileNotFound},
    {ERROR_FILE_NOT_FOUND,       SystemCallKind::kStart,  DosError::kFileNotFound},
    {ERROR_FILE_NOT_FOUND,       kAny,                    DosError::kPathNotFound},
    {ERROR_PATH_NOT_FOUND,       kAny,                    DosError::kPathNotFound},
    // A name the system cannot take (wildcards, a colon, too long).
    {ERROR_INVALID_NAME,         SystemCallKind::kOpen,   DosError::kFileNotFound},
    {ERROR_INVALID_NAME,         kAny,                    DosError::kPathNotFound},
    {ERROR_BAD_PATHNAME,         kAny,                    DosError::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, kAny,                    DosError::kPathNotFound},
    // A file where a directory should be.
    {ERROR_DIRECTORY,            kAny,                    DosError::kPathNotFound},
    {ERROR_BAD_NETPATH,          kAny,                    DosError::kPathNotFound},
    {ERROR_BAD_NET_NAME,         kAny,                    DosError::kPathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES,  kAny,                    DosError::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED,        kAny,                    DosError::kAccessDenied},
    // On DOS a name that is taken cannot be made again: access denied.
    {ERROR_FILE_EXISTS,          kAny,                    DosError::kAccessDenied},
    {ERROR_ALREADY_EXISTS,       kAny,                    DosError::kAccessDenied},
    {ERROR_DIR_NOT_EMPTY,        kAny,                    DosError::kAccessDenied},
    {ERROR_DELETE_PENDING,       kAny,                    DosError::kAccessDenied},
    {ERROR_INVALID_HANDLE,       kAny,                    DosError::kInvalidHandle},
    {ERROR_ARENA_TRASHED,        kAny,                    DosError::kArenaTrashed},
    {ERROR_NOT_ENOUGH_MEMORY,    kAny,                    DosError::kNotEnoughMemory},
    {ERROR_OUTOFMEMORY,          kAny,                    DosError::kNotEnoughMemory},
    {ERROR_NO_SYSTEM_RESOURCES,  kAny,                    DosError::kNotEnoughMemory},
    {ERROR_COMMITMENT_LIMIT,     kAny,                    DosError::kNotEnoughMemory},
    {ERROR_NOT_ENOUGH_QUOTA,     kAny,                    DosError::kNotEnoughMemory},
    {ERROR_INVALID_DRIVE,        kAny,                    DosError::kInvalidDrive},
    // No room: for a new entry DOS says the directory is full.
    {ERROR_DISK_FULL,            SystemCallKind::kCreate, DosError::kDirectoryFull},
    {ERROR_DISK_FULL,            kAny,                    DosError::kDiskFull},
    {ERROR_HANDLE_DISK_FULL,     SystemCallKind::kCreate, DosError::kDirectoryFull},
    {ERROR_HANDLE_DISK_FULL,     kAny,                    DosError::kDiskFull},
    {ERROR_DISK_QUOTA_EXCEEDED,  SystemCallKind::kCreate, DosError::kDirectoryFull},
    {ERROR_DISK_QUOTA_EXCEEDED,  kAny,                    DosError::kDiskFull},
    {ERROR_CANNOT_MAKE,          kAny,                    DosError::kDirectoryFull},
    // A file that may not grow any further is as full as the disk.
    {ERROR_FILE_TOO_LARGE,       kAny,                    DosError::kDiskFull},
    // Device errors.
    {ERROR_WRITE_PROTECT,        kAny,                    DosError::kWriteProtect},
    {ERROR_BAD_UNIT,             kAny,                    DosError::kUnknownUnit},
    {ERROR_DEV_NOT_EXIST,        kAny,                    DosError::kUnknownUnit},
    {ERROR_DEVICE_NOT_CONNECTED, kAny,                    DosError::kUnknownUnit},
    {ERROR_NOT_READY,            kAny,                    DosError::kDriveNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE,    kAny,                    DosError::kDriveNotReady},
    {ERROR_CRC,                  kAny,                    DosError::kCrcError},
    {ERROR_SEEK,                 kAny,                    DosError::kSeekError},
    {ERROR_NOT_DOS_DISK,         kAny,                    DosError::kUnknownMedia},
    {ERROR_UNRECOGNIZED_MEDIA,   kAny,                    DosError::kUnknownMedia},
    {ERROR_SECTOR_NOT_FOUND,     kAny,                    DosError::kSectorNotFound},
    {ERROR_OUT_OF_PAPER,         kAny,                    DosError::kOutOfPaper},
    {ERROR_WRITE_FAULT,          kAny,                    DosError::kWriteFault},
    {ERROR_READ_FAULT,           kAny,                    DosError::kReadFault},
    {ERROR_GEN_FAILURE,          kAny,                    DosError::kGeneralFailure},
    {ERROR_IO_DEVICE,            kAny,                    DosError::kGeneralFailure},
    {ERROR_WRONG_DISK,           kAny,                    DosError::kGeneralFailure},
    {ERROR_SHARING_VIOLATION,    kAny,                    DosError::kSharingViolation},
    {ERROR_LOCK_VIOLATION,       kAny,                    DosError::kLockViolation},
};
// clang-format on

// The system's text for `code`, without its line end.
std::string system_text(DWORD code) {
  // A text that does not fit makes FormatMessageA return 0, as does a code without a text; the
  // result is then an empty string.
  char buffer[512];
  // Inserts are ignored because no arguments are passed: a placeholder such as %1 stays in the
  // text as it is.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) --n;
  // Built from the trimmed length, not up to a terminator: "Access is denied." with its CR LF is
  // 19 characters and leaves 17.
  return std::string(buffer, n);
}

}  // namespace

// The code is an argument, not read from GetLastError here, so a caller may clean up first:
// lock_data_file closes its handle between the failed lock and this call. It then compares the
// result with kLockViolation, so the row of ERROR_LOCK_VIOLATION decides between a refused and an
// unsupported lock.
DosError dos_error_from_win32(uint32_t code, SystemCallKind kind, std::string_view call,
                              std::wstring_view path) {
  // Taken before the path conversion and FormatMessageA, either of which can overwrite it.
  const DWORD last_error = GetLastError();
  // The path is converted and the system's text fetched only when the log is wanted.
  if (common::debug_log_asked()) {
    common::log_failed_call({call, utf8_from_wide(path)}, "error", code, system_text(code));
  }
  SetLastError(last_error);
  // No row gives kNone or stands for code 0, so the kInvalidFunction promised for 0 has to come
  // from the lookup itself.
  return common::dos_error_from_table(kTable, code, kind);
}

}  // namespace migra::windows
