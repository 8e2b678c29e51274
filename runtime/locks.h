// The locks that keep other runs out of a directory, as the host offers
// them: the directory's own, a byte range of a named file, which file a name
// stands for, and the removal of the new files that a killed run left beside
// the locked directory's files. The program decides what to lock and when;
// a lock that another holds is raised as error 70.
#pragma once

#include <optional>
#include <vector>

#include "runtime/raising.h"
#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

// Error 70 for a lock that another holds (LockService::refuse).
class LockRefused : public RuntimeError {
 public:
  explicit LockRefused(int number) : RuntimeError(number) {}
};

class LockService {
 public:
  explicit LockService(Directories& directories) : directories_(directories) {}

  // See Directories::lock_current_directory.
  LockStatus lock_current_directory() { return directories_.lock_current_directory(); }
  // See Directories::lock_file.
  FileLock lock_file(const Text& name, uint64_t offset, uint64_t length) {
    return directories_.lock_file(name.bytes(), offset, length);
  }
  void unlock_file(const FileLock& lock) { directories_.unlock_file(lock); }
  // See Directories::identity_of.
  std::optional<FileIdentity> identity_of(const Text& name) {
    return directories_.identity_of(name.bytes());
  }
  // See Directories::remove_new_files.
  void remove_new_files(const std::vector<Text>& targets, int seconds);

  // Raises the error of a lock that another holds: 70, "Permission denied".
  [[noreturn]] void refuse();

 private:
  Directories& directories_;
};

}  // namespace migra
