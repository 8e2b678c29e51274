/*
 * Joins the host's services over one shared drive table and environment, which are members
 * declared first so the references stay valid.
 */
#include "platform/windows/windows_host.h"

#include <memory>

namespace migra::windows {

WindowsHost::WindowsHost(DriveTable drives, WindowsEnvironment environment)
    : drives_(std::move(drives)),
      environment_(std::move(environment)),
      files_(drives_),
      directories_(drives_),
      streams_(),
      programs_(drives_, environment_) {
  drives_.set_environment(&environment_);
  // A commit calls this just before its move, which the host's own lock handle on the target would
  // otherwise block.
  files_.set_before_replacing(
      [this](const std::wstring& target) { directories_.release_file_locks(target); });
}

std::unique_ptr<WindowsHost> make_host() { return make_host(WindowsEnvironment::from_process()); }

std::unique_ptr<WindowsHost> make_host(WindowsEnvironment environment) {
  return std::make_unique<WindowsHost>(DriveTable::from_process(), std::move(environment));
}

}  // namespace migra::windows
