// The POSIX host: every host service of the run-time, built from the process
// environment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/drives.h"
#include "platform/posix/posix_directories.h"
#include "platform/posix/posix_environment.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_programs.h"
#include "platform/posix/posix_streams.h"
#include "runtime/system.h"

namespace migra::posix {

class PosixHost {
 public:
  // C:'s current directory is the host's working directory. The locale that
  // `environment` selects decides how names are mapped (HostNames); a path
  // that is one of its values names what the host's value names
  // (DriveTable::set_environment).
  PosixHost(DriveMap drives, std::vector<Bytes> environment, const std::string& exe_dir);
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  FileSystem& files() { return files_; }
  // The file service as this host's own, for its copy service (PosixCopies)
  // and its settings.
  PosixFileSystem& posix_files() { return files_; }
  Directories& directories() { return directories_; }
  // The directory service with the POSIX host's own: which lock was refused.
  PosixDirectories& posix_directories() { return directories_; }
  Environment& environment() { return environment_; }
  StandardStreams& streams() { return streams_; }
  Programs& programs() { return programs_; }
  // The drives and the reading of paths that files and directories share.
  DriveTable& drives() { return drives_; }
  // How names pass between the program and the host, by the locale.
  const HostNames& names() const { return drives_.names(); }

 private:
  DriveTable drives_;
  PosixFileSystem files_;
  PosixDirectories directories_;
  PosixEnvironment environment_;
  PosixStreams streams_;
  PosixPrograms programs_;
};

// Builds the host from the process environment (`environ`) and the directory
// of the running executable. On a malformed MIGRA_DRIVES returns nullptr and
// sets `message` to a one-line text naming the bad entry.
std::unique_ptr<PosixHost> make_host(char** envp, const std::string& exe_dir, std::string& message);
// The same from entries "NAME=value".
std::unique_ptr<PosixHost> make_host(std::vector<Bytes> environment, const std::string& exe_dir,
                                     std::string& message);

}  // namespace migra::posix
