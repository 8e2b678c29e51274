#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace migra::posix {
namespace {

struct ErrnoCase {
  int error_number;
  HostOp op;
  DosError expected;
};

TEST(PosixErrnoTable, MapsEachHostFailureToItsDosClass) {
  const ErrnoCase cases[] = {
      {ENOENT, HostOp::kOpen, DosError::kFileNotFound},
      {ENOENT, HostOp::kCreate, DosError::kPathNotFound},
      {ENOENT, HostOp::kLookup, DosError::kPathNotFound},
      {ENOTDIR, HostOp::kOpen, DosError::kPathNotFound},
      {ENOTDIR, HostOp::kLookup, DosError::kPathNotFound},
      {ENAMETOOLONG, HostOp::kOpen, DosError::kPathNotFound},
      {ELOOP, HostOp::kCreate, DosError::kPathNotFound},
      {EACCES, HostOp::kOpen, DosError::kAccessDenied},
      {EACCES, HostOp::kLookup, DosError::kAccessDenied},
      {EACCES, HostOp::kLock, DosError::kLockViolation},
      {EPERM, HostOp::kOpen, DosError::kAccessDenied},
      {EISDIR, HostOp::kOpen, DosError::kAccessDenied},
      {EEXIST, HostOp::kCreate, DosError::kAccessDenied},
      {ENOTEMPTY, HostOp::kCreate, DosError::kAccessDenied},
      {EMFILE, HostOp::kOpen, DosError::kTooManyOpenFiles},
      {ENFILE, HostOp::kCreate, DosError::kTooManyOpenFiles},
      {EMFILE, HostOp::kLookup, DosError::kTooManyOpenFiles},
      {ENOMEM, HostOp::kOpen, DosError::kNotEnoughMemory},
      {ENOSPC, HostOp::kWrite, DosError::kDiskFull},
      {ENOSPC, HostOp::kClose, DosError::kDiskFull},
      {ENOSPC, HostOp::kCreate, DosError::kDirectoryFull},
      {EDQUOT, HostOp::kWrite, DosError::kDiskFull},
      {EDQUOT, HostOp::kCreate, DosError::kDirectoryFull},
      {EFBIG, HostOp::kWrite, DosError::kDiskFull},
      {EROFS, HostOp::kOpen, DosError::kWriteProtect},
      {EROFS, HostOp::kCreate, DosError::kWriteProtect},
      {EIO, HostOp::kOpen, DosError::kGeneralFailure},
      {EIO, HostOp::kLookup, DosError::kGeneralFailure},
      {EIO, HostOp::kRead, DosError::kReadFault},
      {EIO, HostOp::kWrite, DosError::kWriteFault},
      {EIO, HostOp::kClose, DosError::kWriteFault},
      {ENXIO, HostOp::kOpen, DosError::kUnknownUnit},
      {ENODEV, HostOp::kOpen, DosError::kUnknownUnit},
      {ENOMEDIUM, HostOp::kOpen, DosError::kDriveNotReady},
      {ETXTBSY, HostOp::kOpen, DosError::kSharingViolation},
      {EBUSY, HostOp::kCreate, DosError::kSharingViolation},
      {EAGAIN, HostOp::kLock, DosError::kLockViolation},
      {EAGAIN, HostOp::kRead, DosError::kInvalidFunction},
      {EBADF, HostOp::kRead, DosError::kInvalidHandle},
      {EINVAL, HostOp::kWrite, DosError::kInvalidFunction},
      {EXDEV, HostOp::kCreate, DosError::kInvalidFunction},
      {0, HostOp::kOpen, DosError::kInvalidFunction},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(dos_error_from_errno(c.error_number, c.op), c.expected)
        << "errno " << c.error_number << " op " << static_cast<int>(c.op);
  }
}

TEST(PosixErrnoTable, NeverReportsAFailureAsSuccess) {
  const HostOp ops[] = {HostOp::kOpen,  HostOp::kCreate, HostOp::kLookup, HostOp::kRead,
                        HostOp::kWrite, HostOp::kClose,  HostOp::kLock};
  for (int error_number = 0; error_number < 256; ++error_number) {
    for (HostOp op : ops) {
      EXPECT_NE(dos_error_from_errno(error_number, op), DosError::kNone)
          << "errno " << error_number << " op " << static_cast<int>(op);
    }
  }
}

}  // namespace
}  // namespace migra::posix
