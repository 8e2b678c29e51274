// Starting a program on a POSIX host and waiting for it.
#pragma once

#include "platform/posix/drives.h"
#include "runtime/system.h"

namespace migra::posix {

class PosixPrograms : public Programs {
 public:
  // Program names are read through `resolver`, which must outlive this.
  explicit PosixPrograms(const PathResolver& resolver) : resolver_(resolver) {}

  // The DOS path is read like every other name (so "/usr/bin/x" is C:\usr\bin\x
  // and "\COMMAND.COM" is the root of the current drive). The child starts in
  // the host working directory, which follows the current drive's directory,
  // with SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ back at their default
  // handling. A failure for lack of memory or processes is kNotEnoughMemory.
  DosError run_and_wait(const Bytes& path, const std::vector<Bytes>& arguments,
                        const std::vector<Bytes>& environment) override;

 private:
  const PathResolver& resolver_;
};

}  // namespace migra::posix
