#include "platform/posix/posix_directories.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/data_file_lock.h"

#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

DosError PosixDirectories::change_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  ResolvedPath& entry = resolved.value();
  if (!entry.named || !entry.exists) return DosError::kPathNotFound;
  struct stat st;
  if (::stat(entry.host_path.c_str(), &st) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", entry.host_path);
  }
  if (!S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
  // The host checks search permission itself when it changes to the current
  // drive's directory; for another drive it is asked here, with the same
  // (effective) identity.
  if (::faccessat(AT_FDCWD, entry.host_path.c_str(), X_OK, AT_EACCESS) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "faccessat", entry.host_path);
  }
  return drives_.set_current_directory(entry.drive, std::move(entry.components));
}

DosError PosixDirectories::make_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kPathNotFound;
  // As on DOS, a name that is taken cannot be made: access denied.
  if (entry.exists) return DosError::kAccessDenied;
  if (::mkdir(entry.host_path.c_str(), 0777) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kCreate, "mkdir", entry.host_path);
  }
  return DosError::kNone;
}

PosixDirectories::~PosixDirectories() {
  for (int fd : locks_) ::close(fd);
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive lock on the data file's lock range, without waiting: an open
// file description lock where the kernel has them (Linux), which belongs to
// the descriptor and its duplicates in every process as flock does; else a
// classic record lock, which belongs to this process alone and which the
// system drops as soon as the process closes any descriptor of the file.
int lock_range(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(common::kDataFileLockOffset);
  range.l_len = static_cast<off_t>(common::kDataFileLockLength);
#ifdef F_OFD_SETLK
  if (retry_after_signal(::fcntl, fd, F_OFD_SETLK, &range) == 0) return 0;
  // A kernel without them refuses the command itself.
  if (errno != EINVAL) return -1;
#endif
  return retry_after_signal(::fcntl, fd, F_SETLK, &range) == 0 ? 0 : -1;
}

// Ending characters of the host's temporary names (mkostemp's and its own).
bool in_posix_ending(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
constexpr size_t kPosixEndingLength = 6;

}  // namespace

PosixDirectories::DataFileLock PosixDirectories::lock_data_file(const std::string& path) {
  for (int tries = 0; tries < common::kDataFileLockTries; ++tries) {
    // Only a regular file is opened: a device is never opened for writing.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return DataFileLock::kNone;
    // A write lock takes a descriptor open for writing. Not in append mode:
    // a share's client (smbnetfs) fails such an open with EIO and then loses
    // its connection for every call after it; nothing is ever written
    // through this descriptor.
    const int fd =
        retry_after_signal(::open, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file that may not be written is refused later by the run itself.
    if (fd < 0) return DataFileLock::kNone;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return DataFileLock::kNone;
    }
    if (lock_range(fd) != 0) {
      const int error = errno;
      ::close(fd);
      // EAGAIN, EACCES: another holder. Anything else (ENOLCK, EOPNOTSUPP,
      // EINVAL, ENOSYS) says that the file system has no such locks.
      return dos_error_from_errno(error, SystemCallKind::kLock, "fcntl", path) ==
                     DosError::kLockViolation
                 ? DataFileLock::kRefused
                 : DataFileLock::kUnsupported;
    }
    // The name may stand for another file by now, which replaced this one
    // while it was being locked: a lock on the old one excludes nobody.
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && same_file(now, opened)) {
      locks_.push_back(fd);
      return DataFileLock::kTaken;
    }
    ::close(fd);
  }
  // Replaced again and again: another program is at work on it.
  return DataFileLock::kReplaced;
}

void PosixDirectories::remove_stale_temporaries(int directory_fd, const std::string& host_dir) {
  DirectoryListings& listings = drives_.listings();
  const Result<const common::Listing<std::string>*> listed = listings.of(
      host_dir,
      [&](common::Listing<std::string>& listing) { return list_directory(host_dir, listing); });
  if (!listed.ok() || !listed.value()->listed) return;
  std::vector<std::string> stale;
  for (const std::string& name : listed.value()->entries) {
    if (common::is_run_temporary(std::string_view(name), kPosixEndingLength, in_posix_ending)) {
      stale.push_back(name);
    }
  }
  const time_t touched_before = clock_() - common::kStaleTemporarySeconds;
  std::vector<std::string> removed;
  for (const std::string& name : stale) {
    // The entry itself: a link of that name is left alone, never followed.
    struct stat st;
    if (::fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) ||
        std::max({st.st_ctime, st.st_atime, st.st_mtime}) > touched_before) {
      continue;
    }
    if (::unlinkat(directory_fd, name.c_str(), 0) != 0) {
      // Only logged: a file left for a later run's sweep fails nothing.
      (void)dos_error_from_errno(errno, SystemCallKind::kCreate, "unlinkat", name);
    } else {
      removed.push_back(name);
    }
  }
  listings.forget(host_dir, [&](const std::string& name) {
    return std::find(removed.begin(), removed.end(), name) != removed.end();
  });
}

DosError PosixDirectories::lock_current_directory() {
  // A current directory that cannot be read back is left to the steps that
  // use it, which report it.
  Result<ResolvedPath> resolved = drives_.resolve(".");
  if (!resolved.ok()) return DosError::kNone;
  int fd = retry_after_signal(::open, resolved.value().host_path.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not read cannot be locked; the run
  // goes on without the lock, as on a file system that has none.
  bool directory_locked = false;
  if (fd >= 0) {
    if (retry_after_signal(::flock, fd, LOCK_EX | LOCK_NB) == 0) {
      directory_locked = true;
      locks_.push_back(fd);
    } else {
      const int error = errno;
      ::close(fd);
      fd = -1;
      if (error == EWOULDBLOCK) {
        refusal_ = common::LockRefusal::kDirectory;
        return DosError::kLockViolation;
      }
    }
  }

  // The data file as the run's own opening finds it, in any case of its name.
  Result<ResolvedPath> data = drives_.resolve(Bytes(common::kLockedDataFile));
  const DataFileLock file = data.ok() && data.value().named && data.value().exists
                                ? lock_data_file(data.value().host_path)
                                : DataFileLock::kNone;
  if (file == DataFileLock::kRefused || file == DataFileLock::kReplaced) {
    refusal_ = file == DataFileLock::kRefused ? common::LockRefusal::kDataFile
                                              : common::LockRefusal::kDataFileReplaced;
    return DosError::kLockViolation;
  }
  // Only while both locks hold can no other run be writing a new file here:
  // then the ones a killed run left are removed.
  if (directory_locked && file == DataFileLock::kTaken) {
    remove_stale_temporaries(fd, resolved.value().host_path);
  }
  return DosError::kNone;
}

void PosixDirectories::release_file_locks(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return;
  for (auto it = locks_.begin(); it != locks_.end();) {
    struct stat held;
    if (::fstat(*it, &held) == 0 && S_ISREG(held.st_mode) && same_file(held, target)) {
      ::close(*it);
      it = locks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace migra::posix
