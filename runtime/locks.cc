/*
 * Copies the targets' names into the list of byte strings that the directory service takes, and
 * raises a lock conflict as LockRefused.
 */
#include "runtime/locks.h"

#include "runtime/host_errors.h"

namespace migra {

void LockService::remove_new_files(const std::vector<Text>& targets, int seconds) {
  std::vector<Bytes> names;
  names.reserve(targets.size());
  for (const Text& target : targets) names.push_back(target.bytes());
  directories_.remove_new_files(names, seconds);
}

void LockService::refuse() {
  throw LockRefused(error_number(DosError::kLockViolation, HostCall::kLock));
}

}  // namespace migra
