// Starting a program on a POSIX host and waiting for it.
#pragma once

#include <vector>

#include "platform/posix/drives.h"
#include "platform/posix/posix_environment.h"
#include "runtime/system.h"

namespace migra::posix {

// The words of a command tail, split at blanks, as a POSIX program receives
// its arguments: "/C", then the words of the command.
std::vector<Bytes> tail_words(const Bytes& tail);

class PosixPrograms : public Programs {
 public:
  // Program names are read through `drives`, and the environment block
  // goes out through `environment` (PosixEnvironment::host_entries); the
  // child holds the locks of `held_locks` (PosixDirectories::lock_descriptors)
  // as well. All must outlive this.
  PosixPrograms(const DriveTable& drives, const PosixEnvironment& environment,
                const std::vector<int>& held_locks)
      : drives_(drives), environment_(environment), held_locks_(held_locks) {}

  // The DOS path is read like every other name (so "/usr/bin/x" is C:\usr\bin\x
  // and "\COMMAND.COM" is the root of the current drive; COMSPEC's value is
  // read as the host gave it, DriveTable::resolve). The child starts in
  // the host working directory, which follows the current drive's directory,
  // with SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ back at their default
  // handling. The tail arrives as the argument words (tail_words), each
  // mapped to the host's text by the drive table's names. A failure for lack of
  // memory or processes is kNotEnoughMemory. The child has a descriptor of
  // each held lock, so that the lock lasts until it ends as well, even when
  // this process is killed first.
  DosError start_error(const Bytes& path) override;
  DosError run_and_wait(const Bytes& path, const Bytes& tail,
                        const std::vector<Bytes>& environment) override;

 private:
  // The program's host path, where it can be started: a regular file.
  Result<std::string> startable(const Bytes& path) const;

  const DriveTable& drives_;
  const PosixEnvironment& environment_;
  const std::vector<int>& held_locks_;
};

}  // namespace migra::posix
