// Drives and directories on Windows, over the drive table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/data_file_lock.h"
#include "platform/common/drive_directories.h"
#include "platform/windows/drives.h"
#include "runtime/system.h"

namespace migra::windows {

class WindowsDirectories : public common::DriveDirectories<DriveTable> {
 public:
  // `drives` must outlive this object.
  explicit WindowsDirectories(DriveTable& drives) : DriveDirectories(drives) {}

  // The target must be an existing directory; a file of that name is a path
  // that does not exist, a refusal by the system is access denied.
  DosError change_directory(const Bytes& path) override;
  // An entry of that name, or a refusal by the system, is access denied; a
  // missing parent is a path that does not exist.
  DosError make_directory(const Bytes& path) override;
  // A named mutex of the session, named after the directory's final path
  // folded to capitals, and a LockFileEx lock on a byte range past the end of
  // the data file (KIVOTA.DAT) in it, which SMB clients take on the server;
  // each held until this object goes or the process ends, the data file's
  // until release_file_locks before it is replaced. A data file that is
  // missing or cannot be opened is not locked; a file system without such
  // locks leaves it unlocked. With both held, the new files that a killed
  // run left beside the data file and its backup are removed, once none of
  // their times (change, creation, access, last write) is younger than
  // common::kStaleTemporarySeconds.
  DosError lock_current_directory() override;
  // The drive table's listings, which the file system's look-ups and the
  // removal of a killed run's new files read.
  void hold_listings() override { drives_.listings().hold(); }
  void release_listings() override { drives_.listings().release(); }
  // Closes the handles that lock the file at `path`, before that file is
  // replaced: the system refuses to replace a file that is open.
  void release_file_locks(const std::wstring& path);
  // Which lock the last refused lock_current_directory found held.
  common::LockRefusal lock_refusal() const { return refusal_; }
  // The clock, in the 100 ns ticks of a FILETIME, by which the age of a
  // killed run's new files is told: the system's, or one that a test moves
  // on.
  using Clock = uint64_t (*)();
  void set_clock(Clock clock) { clock_ = clock; }

  ~WindowsDirectories() override;
  WindowsDirectories(const WindowsDirectories&) = delete;
  WindowsDirectories& operator=(const WindowsDirectories&) = delete;

 private:
  // kReplaced: another file took the name at every try.
  enum class DataFileLock { kNone, kTaken, kRefused, kReplaced, kUnsupported };
  // Locks the data file at `path` (its lock range), again on the new file
  // when another has taken its name meanwhile.
  DataFileLock lock_data_file(const std::wstring& path);
  // Removes the files of the directory whose names are those of the host's
  // new files beside the data file or its backup. Its entries come from the
  // drive table's listing.
  void remove_stale_temporaries(const std::wstring& directory);
  // The system's time now, in FILETIME ticks.
  static uint64_t system_time();

  std::vector<HANDLE> locks_;       // the mutexes held
  std::vector<HANDLE> file_locks_;  // the data files whose range is held
  Clock clock_ = system_time;
  common::LockRefusal refusal_ = common::LockRefusal::kNone;
};

// The name of the mutex that stands for a directory: "Local\migra-" and the
// path folded to capitals with "\" as "/"; a hash of it when that would be
// longer than MAX_PATH.
std::wstring directory_lock_name(const std::wstring& path);

}  // namespace migra::windows
