// Starting a program on Windows and waiting for it.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/drives.h"
#include "platform/windows/windows_environment.h"
#include "runtime/system.h"

namespace migra::windows {

// The command line that CreateProcessW gets: the program's DOS path as given
// (in quotes when it holds a blank or a tab), then a blank and the tail when
// the tail is not empty. The tail is the program's own text and goes as it
// stands.
std::wstring command_line(const Bytes& program, const Bytes& tail);

// The environment block a child gets: the entries in their order (each as the
// system held it), the drives' current directories as "=X:=X:\..." first in
// place of any such entries, each ended by a NUL, then a closing NUL.
std::wstring environment_block(const std::vector<Bytes>& entries,
                               const WindowsEnvironment& environment, const DriveTable& drives);

class WindowsPrograms : public Programs {
 public:
  // Program names are read through `drives`; `environment` tells the system's
  // form of the entries. Both must outlive this object.
  WindowsPrograms(const DriveTable& drives, const WindowsEnvironment& environment)
      : drives_(drives), environment_(environment) {}

  // The DOS path is read like every other name ("\COMMAND.COM" is the root of
  // the current drive) and names the program that runs, whatever its command
  // line says. The child starts in the current drive's current directory,
  // with this console and the standard handles, in a job that ends it (and
  // whatever it starts) when this process ends, however it ends. A failure
  // for lack of memory or resources is kNotEnoughMemory.
  DosError start_error(const Bytes& path) override;
  DosError run_and_wait(const Bytes& path, const Bytes& tail,
                        const std::vector<Bytes>& environment) override;

 private:
  // The program, where it can be started here: a file, and a current
  // directory that a new process can be started in.
  Result<ResolvedPath> startable(const Bytes& path) const;

  const DriveTable& drives_;
  const WindowsEnvironment& environment_;
};

}  // namespace migra::windows
