#include "platform/posix/errno_map.h"

#include <cerrno>
#include <optional>

namespace migra::posix {

namespace {

// The first row that matches both the errno and the operation (no operation:
// any) gives the class; rows for one operation stand before the general row.
struct ErrnoRow {
  int error_number;
  std::optional<HostOp> op;
  DosError error;
};

constexpr std::optional<HostOp> kAny;

const ErrnoRow kTable[] = {
    {ENOENT, HostOp::kOpen, DosError::kFileNotFound},
    {ENOENT, kAny, DosError::kPathNotFound},
    {ENOTDIR, kAny, DosError::kPathNotFound},
    {ENAMETOOLONG, kAny, DosError::kPathNotFound},
    {ELOOP, kAny, DosError::kPathNotFound},
    {EACCES, HostOp::kLock, DosError::kLockViolation},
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
    {ENOSPC, HostOp::kCreate, DosError::kDirectoryFull},
    {ENOSPC, kAny, DosError::kDiskFull},
    {EDQUOT, HostOp::kCreate, DosError::kDirectoryFull},
    {EDQUOT, kAny, DosError::kDiskFull},
    // A file that may not grow any further is as full as the disk.
    {EFBIG, kAny, DosError::kDiskFull},
    {EROFS, kAny, DosError::kWriteProtect},
    {EIO, HostOp::kRead, DosError::kReadFault},
    {EIO, HostOp::kWrite, DosError::kWriteFault},
    // A close reports the write-back of data the kernel still held.
    {EIO, HostOp::kClose, DosError::kWriteFault},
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
    {EAGAIN, HostOp::kLock, DosError::kLockViolation},
    {EBADF, kAny, DosError::kInvalidHandle},
};

}  // namespace

DosError dos_error_from_errno(int error_number, HostOp op) {
  for (const ErrnoRow& row : kTable) {
    if (row.error_number == error_number && (!row.op || *row.op == op)) return row.error;
  }
  return DosError::kInvalidFunction;
}

}  // namespace migra::posix
