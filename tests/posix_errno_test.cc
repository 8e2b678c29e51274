/*
 * Pins down the table that turns a host errno and the kind of call that failed into a DOS error.
 * The same errno can mean different things to a DOS program depending on the call, so each case
 * gives both. A second test sweeps a range of numbers to show that none comes out as success.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/system_errors.h"

namespace migra::posix {
namespace {

// One row of the table: the errno, the call that met it, and the DOS error expected for that pair.
struct ErrnoCase {
  int error_number;
  SystemCallKind op;
  DosError expected;
};

TEST(PosixErrnoTable, MapsEachHostFailureToItsDosClass) {
  // The kind of call decides in several groups. ENOENT is a missing file on open but a missing
  // path on create or lookup. ENOSPC is a full disk on write or close but a full directory on
  // create. EIO on close counts as a write fault, since delayed writes can fail there. The last
  // row shows that errno 0 still gives an error.
  const ErrnoCase cases[] = {
      {ENOENT, SystemCallKind::kOpen, DosError::kFileNotFound},
      {ENOENT, SystemCallKind::kCreate, DosError::kPathNotFound},
      {ENOENT, SystemCallKind::kLookup, DosError::kPathNotFound},
      {ENOTDIR, SystemCallKind::kOpen, DosError::kPathNotFound},
      {ENOTDIR, SystemCallKind::kLookup, DosError::kPathNotFound},
      {ENAMETOOLONG, SystemCallKind::kOpen, DosError::kPathNotFound},
      {ELOOP, SystemCallKind::kCreate, DosError::kPathNotFound},
      {EACCES, SystemCallKind::kOpen, DosError::kAccessDenied},
      {EACCES, SystemCallKind::kLookup, DosError::kAccessDenied},
      {EACCES, SystemCallKind::kLock, DosError::kLockViolation},
      {EPERM, SystemCallKind::kOpen, DosError::kAccessDenied},
      {EISDIR, SystemCallKind::kOpen, DosError::kAccessDenied},
      {EEXIST, SystemCallKind::kCreate, DosError::kAccessDenied},
      {ENOTEMPTY, SystemCallKind::kCreate, DosError::kAccessDenied},
      {EMFILE, SystemCallKind::kOpen, DosError::kTooManyOpenFiles},
      {ENFILE, SystemCallKind::kCreate, DosError::kTooManyOpenFiles},
      {EMFILE, SystemCallKind::kLookup, DosError::kTooManyOpenFiles},
      {ENOMEM, SystemCallKind::kOpen, DosError::kNotEnoughMemory},
      {ENOSPC, SystemCallKind::kWrite, DosError::kDiskFull},
      {ENOSPC, SystemCallKind::kClose, DosError::kDiskFull},
      {ENOSPC, SystemCallKind::kCreate, DosError::kDirectoryFull},
      {EDQUOT, SystemCallKind::kWrite, DosError::kDiskFull},
      {EDQUOT, SystemCallKind::kCreate, DosError::kDirectoryFull},
      {EFBIG, SystemCallKind::kWrite, DosError::kDiskFull},
      {EROFS, SystemCallKind::kOpen, DosError::kWriteProtect},
      {EROFS, SystemCallKind::kCreate, DosError::kWriteProtect},
      {EIO, SystemCallKind::kOpen, DosError::kGeneralFailure},
      {EIO, SystemCallKind::kLookup, DosError::kGeneralFailure},
      {EIO, SystemCallKind::kRead, DosError::kReadFault},
      {EIO, SystemCallKind::kWrite, DosError::kWriteFault},
      {EIO, SystemCallKind::kClose, DosError::kWriteFault},
      {ENXIO, SystemCallKind::kOpen, DosError::kUnknownUnit},
      {ENODEV, SystemCallKind::kOpen, DosError::kUnknownUnit},
      {ENOMEDIUM, SystemCallKind::kOpen, DosError::kDriveNotReady},
      {ETXTBSY, SystemCallKind::kOpen, DosError::kSharingViolation},
      {EBUSY, SystemCallKind::kCreate, DosError::kSharingViolation},
      {EAGAIN, SystemCallKind::kLock, DosError::kLockViolation},
      {EAGAIN, SystemCallKind::kRead, DosError::kInvalidFunction},
      {EBADF, SystemCallKind::kRead, DosError::kInvalidHandle},
      {EINVAL, SystemCallKind::kWrite, DosError::kInvalidFunction},
      {EXDEV, SystemCallKind::kCreate, DosError::kInvalidFunction},
      {0, SystemCallKind::kOpen, DosError::kInvalidFunction},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(dos_error_from_errno(c.error_number, c.op), c.expected)
        << "errno " << c.error_number << " op " << static_cast<int>(c.op);
  }
}

TEST(PosixErrnoTable, NeverReportsAFailureAsSuccess) {
  const SystemCallKind ops[] = {SystemCallKind::kOpen,   SystemCallKind::kCreate,
                                SystemCallKind::kLookup, SystemCallKind::kRead,
                                SystemCallKind::kWrite,  SystemCallKind::kClose,
                                SystemCallKind::kLock};
  // The range takes in 0 and numbers that the host gives no meaning to, so the fallback is tested
  // as well. A caller that compares with kNone would otherwise take a failed call for a good one.
  // With seven kinds of call this makes 256 * 7 = 1792 pairs.
  for (int error_number = 0; error_number < 256; ++error_number) {
    for (SystemCallKind op : ops) {
      EXPECT_NE(dos_error_from_errno(error_number, op), DosError::kNone)
          << "errno " << error_number << " op " << static_cast<int>(op);
    }
  }
}

}  // namespace
}  // namespace migra::posix
