#include "conversion/data_file_lock.h"

#include "conversion/backup.h"
#include "conversion/spelling.h"

namespace migra {

namespace {

// The data file's range locked on the file that its name names: a lock on a
// file that another has replaced meanwhile excludes nobody, so it is let go
// and taken again on the one that has the name now. kHeld for another
// holder; kUnsupported and kNoFile leave it unlocked; nullopt when another
// file took the name at every try.
std::optional<LockStatus> lock_data_file(LockService& locks) {
  for (int tries = 0; tries < kDataFileLockTries; ++tries) {
    const FileLock lock = locks.lock_file(kDataFileName, kDataFileLockOffset, kDataFileLockLength);
    if (lock.status != LockStatus::kTaken) return lock.status;
    if (locks.identity_of(kDataFileName) == lock.identity) return LockStatus::kTaken;
    locks.unlock_file(lock);
  }
  // Replaced again and again: another program is at work on it.
  return std::nullopt;
}

}  // namespace

LockRefusal take_data_directory_locks(LockService& locks) {
  const LockStatus directory = locks.lock_current_directory();
  if (directory == LockStatus::kHeld) return LockRefusal::kDirectory;
  const std::optional<LockStatus> file = lock_data_file(locks);
  if (!file) return LockRefusal::kDataFileReplaced;
  if (*file == LockStatus::kHeld) return LockRefusal::kDataFile;
  // Only while both locks hold can no other run be writing a new file here:
  // then the ones a killed run left are removed.
  if (directory == LockStatus::kTaken && *file == LockStatus::kTaken) {
    locks.remove_new_files({kDataFileName, kBackupFileName}, kStaleTemporarySeconds);
  }
  return LockRefusal::kNone;
}

std::string lock_refusal_outcome(LockRefusal refusal) {
  switch (refusal) {
    case LockRefusal::kNone:
      break;
    case LockRefusal::kDirectory:
      return "another run of MIGRA, or another program, holds this folder; nothing was "
             "changed. Start MIGRA again once it has ended.";
    case LockRefusal::kDataFile:
      return "another program holds a lock on KIVOTA.DAT (MIGRA, perhaps on another computer "
             "that shares this folder); nothing was changed. Start MIGRA again once it has "
             "ended.";
    case LockRefusal::kDataFileReplaced:
      return "another program replaced KIVOTA.DAT again and again while MIGRA was locking it; "
             "nothing was changed. Start MIGRA again once that program has ended.";
  }
  return {};
}

void lock_data_directory(Runtime& rt) {
  const LockRefusal refusal = take_data_directory_locks(rt.locks);
  if (refusal == LockRefusal::kNone) return;
  // Error 70's report says only "Permission denied": who holds the lock is
  // said in the place of the run's outcome, the data file named as the
  // folder spells it.
  rt.outcome = spelled_for_user(rt, lock_refusal_outcome(refusal));
  rt.locks.refuse();
}

}  // namespace migra
