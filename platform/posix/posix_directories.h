// Drives and directories on a POSIX host, over the shared drive table.
#pragma once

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
  // An flock() on a descriptor of the directory itself, which the replacement
  // of a file inside it does not change. Held until this object goes or the
  // process ends, and by every child started meanwhile (lock_descriptors)
  // until it ends too.
  DosError lock_current_directory() override;
  // The descriptors that hold the locks, for the programs this process
  // starts.
  const std::vector<int>& lock_descriptors() const { return locks_; }

  ~PosixDirectories() override;
  PosixDirectories(const PosixDirectories&) = delete;
  PosixDirectories& operator=(const PosixDirectories&) = delete;

 private:
  std::vector<int> locks_;  // descriptors of the locked directories
};

}  // namespace migra::posix
