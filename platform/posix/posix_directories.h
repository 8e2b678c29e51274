// Drives and directories on a POSIX host, over the shared drive table.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/common/data_file_lock.h"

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
  // An flock() on a descriptor of the directory itself, which the replacement
  // of a file inside it does not change, and an fcntl() lock on a byte range
  // of the data file (KIVOTA.DAT) in it, which NFS and SMB clients forward to
  // the server. Each is held until this object goes or the process ends, and
  // by every child started meanwhile (lock_descriptors) until it ends too;
  // release_file_locks lets the data file's go before it is replaced. A data
  // file that is missing or cannot be opened for writing is not locked; a
  // file system without such locks leaves either unlocked. With both held,
  // the new files that a killed run left beside the data file and its backup
  // are removed, once none of their times (status change, access,
  // modification) is younger than common::kStaleTemporarySeconds.
  DosError lock_current_directory() override;
  // The drive table's listings, which the file system's look-ups and the
  // removal of a killed run's new files read.
  void hold_listings() override { drives_.listings().hold(); }
  void release_listings() override { drives_.listings().release(); }
  // The descriptors that hold the locks, for the programs this process
  // starts.
  const std::vector<int>& lock_descriptors() const { return locks_; }
  // Closes the descriptors that lock the file at `path`, before that file is
  // replaced: a server of a network share refuses to replace a file that is
  // open.
  void release_file_locks(const std::string& path);
  // Which lock the last refused lock_current_directory found held.
  common::LockRefusal lock_refusal() const { return refusal_; }
  // The clock, in seconds, by which the age of a killed run's new files is
  // told: the host's, or one that a test moves on.
  using Clock = time_t (*)();
  void set_clock(Clock clock) { clock_ = clock; }

  ~PosixDirectories() override;
  PosixDirectories(const PosixDirectories&) = delete;
  PosixDirectories& operator=(const PosixDirectories&) = delete;

 private:
  // kReplaced: another file took the name at every try.
  enum class DataFileLock { kNone, kTaken, kRefused, kReplaced, kUnsupported };
  // Locks the data file at `path` (its lock range), again on the new file
  // when another has taken its name meanwhile.
  DataFileLock lock_data_file(const std::string& path);
  // Removes the regular files of the directory (open as `directory_fd`, at
  // `host_dir`) whose names are those of the host's new files beside the data
  // file or its backup. Its names come from the drive table's listing.
  void remove_stale_temporaries(int directory_fd, const std::string& host_dir);

  std::vector<int> locks_;  // descriptors of the locked directories and files
  Clock clock_ = [] { return ::time(nullptr); };
  common::LockRefusal refusal_ = common::LockRefusal::kNone;
};

}  // namespace migra::posix
