#include "platform/posix/system_errors.h"

#include <cerrno>
#include <cstring>

namespace migra::posix {

namespace {

using common::ErrorRow;
constexpr std::optional<SystemCallKind> kAny = common::kAnyCall;

const ErrorRow kTable[] = {
    {ENOENT, SystemCallKind::kOpen, DosError::kFileNotFound},
    {ENOENT, kAny, DosError::kPathNotFound},
    {ENOTDIR, kAny, DosError::kPathNotFound},
    {ENAMETOOLONG, kAny, DosError::kPathNotFound},
    {ELOOP, kAny, DosError::kPathNotFound},
    {EACCES, SystemCallKind::kLock, DosError::kLockViolation},
    {EACCES, kAny, DosError::kAccessDenied},
    {EPERM, kAny, DosError::kAccessDenied},
    {EISDIR, kAny, DosError::kAccessDenied},
    // On DOS a name that is taken cannot be made again: access denied.
    {EEXIST, kAny, DosError::kAccessDenied},
    {ENOTEMPTY, kAny, DosError::kAccessDenied},
    {EMFILE, kAny, DosError::kTooManyOpenFiles},
    {ENFILE, kAny, DosError::kTooManyOpenFiles},
    {ENOMEM, kAny, DosError::kNotEnoughMemory},
    // No room: for a new entry DOS says the directory is full.
    {ENOSPC, SystemCallKind::kCreate, DosError::kDirectoryFull},
    {ENOSPC, kAny, DosError::kDiskFull},
    {EDQUOT, SystemCallKind::kCreate, DosError::kDirectoryFull},
    {EDQUOT, kAny, DosError::kDiskFull},
    // A file that may not grow any further is as full as the disk.
    {EFBIG, kAny, DosError::kDiskFull},
    {EROFS, kAny, DosError::kWriteProtect},
    {EIO, SystemCallKind::kRead, DosError::kReadFault},
    {EIO, SystemCallKind::kWrite, DosError::kWriteFault},
    // A close reports the write-back of data the kernel still held.
    {EIO, SystemCallKind::kClose, DosError::kWriteFault},
    {EIO, kAny, DosError::kGeneralFailure},
    {ENXIO, kAny, DosError::kUnknownUnit},
    {ENODEV, kAny, DosError::kUnknownUnit},
// A drive without its medium, and a medium of a kind the drive cannot
// read: errors that only Linux tells apart.
#ifdef ENOMEDIUM
    {ENOMEDIUM, kAny, DosError::kDriveNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, kAny, DosError::kUnknownMedia},
#endif
    {ETXTBSY, kAny, DosError::kSharingViolation},
    {EBUSY, kAny, DosError::kSharingViolation},
    {EAGAIN, SystemCallKind::kLock, DosError::kLockViolation},
    {EBADF, kAny, DosError::kInvalidHandle},
};

}  // namespace

DosError dos_error_from_errno(int error_number, SystemCallKind kind, std::string_view call,
                              std::string_view path) {
  if (common::debug_log_asked()) {
    common::log_failed_call({call, path}, "errno", error_number, std::strerror(error_number));
  }
  return common::dos_error_from_table(kTable, error_number, kind);
}

}  // namespace migra::posix
