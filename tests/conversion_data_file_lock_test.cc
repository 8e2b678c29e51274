// The data directory's locks as the program takes them, on a host whose lock
// calls answer as a script says: which refusal each answer gives, the data
// file's lock taken again on the file that has its name, and the removal of
// a killed run's new files only under both locks.
#include "conversion/data_file_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/locks.h"
#include "runtime/system.h"

namespace migra {
namespace {

// Drive C: at its root, whose lock calls answer as scripted and are
// recorded.
class ScriptedLocks : public Directories {
 public:
  LockStatus directory = LockStatus::kTaken;
  LockStatus file = LockStatus::kTaken;
  // How many of the data file's locks find, when its name is looked at
  // again, that another file has taken the name (-1: every one).
  int replaced = 0;

  // What the program asked.
  int file_locks = 0;
  std::vector<uint64_t> unlocked;  // the files whose lock was let go
  std::vector<Bytes> locked_names;
  std::optional<std::vector<Bytes>> removed_beside;
  int removed_seconds = 0;

  int current_drive() override { return 2; }
  void select_drive(int) override {}
  bool drive_exists(int drive) override { return drive == 2; }
  Result<Bytes> current_directory(int) override { return Bytes(); }
  DosError change_directory(const Bytes&) override { return DosError::kPathNotFound; }
  DosError make_directory(const Bytes&) override { return DosError::kAccessDenied; }

  LockStatus lock_current_directory() override { return directory; }
  FileLock lock_file(const Bytes& path, uint64_t offset, uint64_t length) override {
    EXPECT_EQ(offset, kDataFileLockOffset);
    EXPECT_EQ(length, kDataFileLockLength);
    locked_names.push_back(path);
    ++file_locks;
    if (file != LockStatus::kTaken) return not_taken(file);
    FileLock lock;
    lock.status = LockStatus::kTaken;
    lock.identity = FileIdentity{1, static_cast<uint64_t>(file_locks)};
    return lock;
  }
  void unlock_file(const FileLock& lock) override { unlocked.push_back(lock.identity.index); }
  std::optional<FileIdentity> identity_of(const Bytes&) override {
    // The file the last lock was taken on, or, while it is being replaced,
    // the next one.
    const bool again = replaced < 0 || file_locks <= replaced;
    return FileIdentity{1, static_cast<uint64_t>(again ? file_locks + 1 : file_locks)};
  }
  void remove_new_files(const std::vector<Bytes>& targets, int seconds) override {
    removed_beside = targets;
    removed_seconds = seconds;
  }
};

LockRefusal take_locks(ScriptedLocks& host) {
  LockService locks(host);
  return take_data_directory_locks(locks);
}

// Who holds which lock decides the refusal; a killed run's new files beside
// the data file and its backup go only when both locks were taken, for no
// other run can be writing them then.
TEST(DataFileLockTest, RefusalsAndTheRemovalUnderBothLocks) {
  const struct Case {
    const char* what;
    LockStatus directory;
    LockStatus file;
    LockRefusal refusal;
    bool removed;
  } cases[] = {
      // clang-format off
      {"both taken",                       LockStatus::kTaken,       LockStatus::kTaken,       LockRefusal::kNone,      true},
      {"the directory held",               LockStatus::kHeld,        LockStatus::kTaken,       LockRefusal::kDirectory, false},
      {"the data file held",               LockStatus::kTaken,       LockStatus::kHeld,        LockRefusal::kDataFile,  false},
      {"no directory lock on this system", LockStatus::kUnsupported, LockStatus::kTaken,       LockRefusal::kNone,      false},
      {"no range lock on this system",     LockStatus::kTaken,       LockStatus::kUnsupported, LockRefusal::kNone,      false},
      {"no data file",                     LockStatus::kTaken,       LockStatus::kNoFile,      LockRefusal::kNone,      false},
      {"no lock at all, the file held",    LockStatus::kUnsupported, LockStatus::kHeld,        LockRefusal::kDataFile,  false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLocks host;
    host.directory = c.directory;
    host.file = c.file;
    EXPECT_EQ(take_locks(host), c.refusal);
    // A held directory is refused before the data file is touched.
    EXPECT_EQ(host.file_locks, c.directory == LockStatus::kHeld ? 0 : 1);
    EXPECT_EQ(host.removed_beside.has_value(), c.removed);
    if (c.removed) {
      EXPECT_EQ(*host.removed_beside, (std::vector<Bytes>{"KIVOTA.DAT", "kivota.OLD"}));
      EXPECT_EQ(host.removed_seconds, kStaleTemporarySeconds);
    }
    EXPECT_TRUE(host.unlocked.empty());
  }
}

// A lock taken on a file that has lost its name since excludes nobody: it is
// let go and taken again on the one named now, up to kDataFileLockTries
// times; a name replaced at every try is refused with its own sentence, and
// nothing is removed.
TEST(DataFileLockTest, ALockOnAReplacedFileIsTakenAgain) {
  const struct Case {
    const char* what;
    int replaced;
    LockRefusal refusal;
    int locks;
  } cases[] = {
      {"replaced once", 1, LockRefusal::kNone, 2},
      {"replaced at every try but the last", kDataFileLockTries - 1, LockRefusal::kNone,
       kDataFileLockTries},
      {"replaced at every try", -1, LockRefusal::kDataFileReplaced, kDataFileLockTries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLocks host;
    host.replaced = c.replaced;
    EXPECT_EQ(take_locks(host), c.refusal);
    EXPECT_EQ(host.file_locks, c.locks);
    EXPECT_EQ(host.locked_names, std::vector<Bytes>(c.locks, "KIVOTA.DAT"));
    // Every lock on a file that went is let go; the one kept is not.
    const int let_go = c.refusal == LockRefusal::kNone ? c.locks - 1 : c.locks;
    std::vector<uint64_t> expected;
    for (int i = 1; i <= let_go; ++i) expected.push_back(static_cast<uint64_t>(i));
    EXPECT_EQ(host.unlocked, expected);
    EXPECT_EQ(host.removed_beside.has_value(), c.refusal == LockRefusal::kNone);
  }
}

}  // namespace
}  // namespace migra
