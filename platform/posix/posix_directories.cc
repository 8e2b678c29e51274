#include "platform/posix/posix_directories.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/temporary_names.h"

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

FileIdentity identity_of_stat(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An exclusive lock on a byte range, without waiting: an open file
// description lock where the kernel has them (Linux), which belongs to the
// descriptor and its duplicates in every process as flock does; else a
// classic record lock, which belongs to this process alone and which the
// system drops as soon as the process closes any descriptor of the file.
int lock_range(int fd, uint64_t offset, uint64_t length) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  if (retry_after_signal(::fcntl, fd, F_OFD_SETLK, &range) == 0) return 0;
  // A kernel without them refuses the command itself.
  if (errno != EINVAL) return -1;
#endif
  return retry_after_signal(::fcntl, fd, F_SETLK, &range) == 0 ? 0 : -1;
}

}  // namespace

LockStatus PosixDirectories::lock_current_directory() {
  // A current directory that cannot be read back is left to the steps that
  // use it, which report it.
  Result<ResolvedPath> resolved = drives_.resolve(".");
  if (!resolved.ok()) return LockStatus::kUnsupported;
  const std::string& host_path = resolved.value().host_path;
  const int fd = retry_after_signal(::open, host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not read cannot be locked; the run
  // goes on without the lock, as on a file system that has none.
  if (fd < 0) return LockStatus::kUnsupported;
  if (retry_after_signal(::flock, fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? LockStatus::kHeld : LockStatus::kUnsupported;
  }
  locks_.push_back(fd);
  locked_ = LockedDirectory{fd, host_path};
  return LockStatus::kTaken;
}

FileLock PosixDirectories::lock_file(const Bytes& path, uint64_t offset, uint64_t length) {
  // The file as the run's own opening finds it, in any case of its name.
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok() || !resolved.value().named || !resolved.value().exists)
    return not_taken(LockStatus::kNoFile);
  const std::string& host_path = resolved.value().host_path;
  // Only a regular file is opened: a device is never opened for writing.
  struct stat named;
  if (::stat(host_path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
    return not_taken(LockStatus::kNoFile);
  // A write lock takes a descriptor open for writing. Not in append mode: a
  // share's client (smbnetfs) fails such an open with EIO and then loses its
  // connection for every call after it; nothing is ever written through this
  // descriptor.
  const int fd =
      retry_after_signal(::open, host_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A file that may not be written is refused later by the run itself.
  if (fd < 0) return not_taken(LockStatus::kNoFile);
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return not_taken(LockStatus::kNoFile);
  }
  if (lock_range(fd, offset, length) != 0) {
    const int error = errno;
    ::close(fd);
    // EAGAIN, EACCES: another holder. Anything else (ENOLCK, EOPNOTSUPP,
    // EINVAL, ENOSYS) says that the file system has no such locks.
    return not_taken(dos_error_from_errno(error, SystemCallKind::kLock, "fcntl", host_path) ==
                             DosError::kLockViolation
                         ? LockStatus::kHeld
                         : LockStatus::kUnsupported);
  }
  locks_.push_back(fd);
  return {LockStatus::kTaken, identity_of_stat(opened), fd};
}

void PosixDirectories::unlock_file(const FileLock& lock) {
  const auto held = std::find(locks_.begin(), locks_.end(), lock.handle);
  if (lock.status != LockStatus::kTaken || held == locks_.end()) return;
  ::close(*held);
  locks_.erase(held);
}

std::optional<FileIdentity> PosixDirectories::identity_of(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok() || !resolved.value().named) return std::nullopt;
  struct stat st;
  if (::stat(resolved.value().host_path.c_str(), &st) != 0) return std::nullopt;
  return identity_of_stat(st);
}

void PosixDirectories::remove_new_files(const std::vector<Bytes>& targets, int seconds) {
  if (!locked_) return;
  const int directory_fd = locked_->fd;
  const std::string& host_dir = locked_->host_path;
  std::vector<std::string> host_targets;
  for (const Bytes& target : targets) {
    if (std::optional<std::string> name = drives_.names().host_name(target)) {
      host_targets.push_back(std::move(*name));
    }
  }
  HeldListings& listings = drives_.listings();
  const Result<const common::Listing<std::string>*> listed = listings.of(
      host_dir,
      [&](common::Listing<std::string>& listing) { return list_directory(host_dir, listing); });
  if (!listed.ok() || !listed.value()->listed) return;
  std::vector<std::string> stale;
  for (const std::string& name : listed.value()->entries) {
    if (std::any_of(host_targets.begin(), host_targets.end(), [&](const std::string& target) {
          return common::is_temporary_of<char>(name, target, common::kPosixEnding);
        })) {
      stale.push_back(name);
    }
  }
  const time_t touched_before = clock_() - seconds;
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
