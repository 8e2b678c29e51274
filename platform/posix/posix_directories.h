// Drives and directories on a POSIX host, over the shared drive table.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/drive_directories.h"
#include "platform/posix/drives.h"
#include "runtime/system.h"

namespace migra::posix {

class PosixDirectories : public common::DriveDirectories<DriveTable> {
 public:
  // `drives` must outlive this object.
  explicit PosixDirectories(DriveTable& drives) : DriveDirectories(drives) {}

  // The target must be an existing directory that may be searched; a file of
  // that name is a path that does not exist, a refused search is access
  // denied.
  DosError change_directory(const Bytes& path) override;
  // An entry of that name in any case, or a refusal by the host, is access
  // denied; a missing parent is a path that does not exist.
  DosError make_directory(const Bytes& path) override;
  // An flock() on a descriptor of the directory itself, which the
  // replacement of a file inside it does not change. Held until this object
  // goes or the process ends, and by every child started meanwhile
  // (lock_descriptors) until it ends too. A directory that cannot be opened
  // (searched but not read) or a file system without such locks leaves it
  // unlocked.
  LockStatus lock_current_directory() override;
  // An fcntl() lock on the range, which NFS and SMB clients forward to the
  // server: an open file description lock where the kernel has them, else a
  // classic record lock. Held as the directory's, until unlock_file or
  // release_file_locks. A file that cannot be opened for writing is not
  // locked (kNoFile).
  FileLock lock_file(const Bytes& path, uint64_t offset, uint64_t length) override;
  void unlock_file(const FileLock& lock) override;
  // The device and inode of the file the path names.
  std::optional<FileIdentity> identity_of(const Bytes& path) override;
  // The new files by their names as posix_temporaries.cc makes them
  // (common::kPosixEnding), each once none of its times (status change,
  // access, modification) is more recent.
  void remove_new_files(const std::vector<Bytes>& targets, int seconds) override;
  // The drive table's held listings, which the file system's look-ups and
  // the removal of a killed run's new files read.
  void hold_listings() override { drives_.listings().hold(); }
  void release_listings() override { drives_.listings().release(); }
  // The descriptors that hold the locks, for the programs this process
  // starts.
  const std::vector<int>& lock_descriptors() const { return locks_; }
  // Closes the descriptors that lock the file at `path`, before that file is
  // replaced: a server of a network share refuses to replace a file that is
  // open.
  void release_file_locks(const std::string& path);
  // The clock, in seconds, by which the age of a killed run's new files is
  // told: the host's, or one that a test moves on.
  using Clock = time_t (*)();
  void set_clock(Clock clock) { clock_ = clock; }

  ~PosixDirectories() override;
  PosixDirectories(const PosixDirectories&) = delete;
  PosixDirectories& operator=(const PosixDirectories&) = delete;

 private:
  // The directory that lock_current_directory locked: its descriptor (one
  // of locks_) and its host path.
  struct LockedDirectory {
    int fd = -1;
    std::string host_path;
  };

  std::vector<int> locks_;  // descriptors of the locked directories and files
  std::optional<LockedDirectory> locked_;
  Clock clock_ = [] { return ::time(nullptr); };
};

}  // namespace migra::posix
