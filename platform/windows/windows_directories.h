// Drives and directories on Windows, over the drive table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // folded to capitals, held until this object goes or the process ends. The
  // mutex is seen by this session alone; a file's range, by every client of
  // a share.
  LockStatus lock_current_directory() override;
  // A LockFileEx lock, which SMB clients take on the server, through a
  // handle that reads and shares everything, so that no other opening of the
  // file meets it. Held until unlock_file, release_file_locks or this
  // object's end. A file that cannot be opened is not locked (kNoFile).
  FileLock lock_file(const Bytes& path, uint64_t offset, uint64_t length) override;
  void unlock_file(const FileLock& lock) override;
  // The volume serial number and file index of the file the path names.
  std::optional<FileIdentity> identity_of(const Bytes& path) override;
  // The new files by their names as windows_files.cc makes them
  // (common::kWindowsEnding), each once none of its times (change, creation,
  // access, last write) is more recent.
  void remove_new_files(const std::vector<Bytes>& targets, int seconds) override;
  // The drive table's held listings, which the file system's look-ups and
  // the removal of a killed run's new files read.
  void hold_listings() override { drives_.listings().hold(); }
  void release_listings() override { drives_.listings().release(); }
  // Closes the handles that lock the file at `path`, before that file is
  // replaced: the system refuses to replace a file that is open.
  void release_file_locks(const std::wstring& path);
  // The clock, in the 100 ns ticks of a FILETIME, by which the age of a
  // killed run's new files is told: the system's, or one that a test moves
  // on.
  using Clock = uint64_t (*)();
  void set_clock(Clock clock) { clock_ = clock; }

  ~WindowsDirectories() override;
  WindowsDirectories(const WindowsDirectories&) = delete;
  WindowsDirectories& operator=(const WindowsDirectories&) = delete;

 private:
  // The system's time now, in FILETIME ticks.
  static uint64_t system_time();

  std::vector<HANDLE> locks_;       // the mutexes held
  std::vector<HANDLE> file_locks_;  // the files whose range is held
  // The full path of the directory whose mutex is held.
  std::optional<std::wstring> locked_;
  Clock clock_ = system_time;
};

// The name of the mutex that stands for a directory: "Local\migra-" and the
// path folded to capitals with "\" as "/"; a hash of it when that would be
// longer than MAX_PATH.
std::wstring directory_lock_name(const std::wstring& path);

}  // namespace migra::windows
