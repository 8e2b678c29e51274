// Drives and directories on Windows, over the drive table.
#pragma once

#include <windows.h>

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
  // folded to capitals, held until this object goes or the process ends.
  DosError lock_current_directory() override;

  ~WindowsDirectories() override;
  WindowsDirectories(const WindowsDirectories&) = delete;
  WindowsDirectories& operator=(const WindowsDirectories&) = delete;

 private:
  std::vector<HANDLE> locks_;  // the mutexes held
};

// The name of the mutex that stands for a directory: "Local\migra-" and the
// path folded to capitals with "\" as "/"; a hash of it when that would be
// longer than MAX_PATH.
std::wstring directory_lock_name(const std::wstring& path);

}  // namespace migra::windows
