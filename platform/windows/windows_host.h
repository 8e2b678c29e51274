// The Windows host: every host service of the run-time, over the system's
// drives, the process environment and the standard handles.
#pragma once

#include <memory>
#include <vector>

#include "platform/windows/drives.h"
#include "platform/windows/windows_directories.h"
#include "platform/windows/windows_environment.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_programs.h"
#include "platform/windows/windows_streams.h"
#include "runtime/system.h"

namespace migra::windows {

class WindowsHost {
 public:
  WindowsHost(DriveTable drives, WindowsEnvironment environment);
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  FileSystem& files() { return files_; }
  Directories& directories() { return directories_; }
  // The directory service with the Windows host's own: which lock was
  // refused.
  WindowsDirectories& windows_directories() { return directories_; }
  Environment& environment() { return environment_; }
  StandardStreams& streams() { return streams_; }
  Programs& programs() { return programs_; }
  // The drives and the reading of paths that every service shares.
  DriveTable& drives() { return drives_; }

 private:
  DriveTable drives_;
  WindowsEnvironment environment_;
  WindowsFileSystem files_;
  WindowsDirectories directories_;
  WindowsStreams streams_;
  WindowsPrograms programs_;
};

// Builds the host from the process's current drive and directories and its
// environment.
std::unique_ptr<WindowsHost> make_host();
// The same with `environment` in place of the process's own.
std::unique_ptr<WindowsHost> make_host(WindowsEnvironment environment);

}  // namespace migra::windows
