#include <windows.h>

#include <stdexcept>

#include "platform/windows/text.h"
#include "platform/windows/windows_host.h"
#include "tests/support/test_host.h"

namespace migra::testing {

std::unique_ptr<TestHost> make_test_host(const ScratchDir& dir, std::vector<Bytes> environment) {
  std::vector<std::wstring> entries;
  for (const Bytes& e : environment) entries.push_back(windows::wide_from_dos(e));
  int drive = 0;
  std::vector<std::wstring> components;
  const std::wstring path = windows::wide_from_dos(dir.path());
  if (!windows::split_drive_path(path, drive, components)) {
    throw std::runtime_error("the scratch directory is not on a drive: " + dir.path());
  }
  windows::DriveTable drives(drive);
  if (drives.set_current_directory(drive, components) != DosError::kNone) {
    throw std::runtime_error("the scratch directory cannot be made current: " + dir.path());
  }
  auto host = std::make_unique<windows::WindowsHost>(
      std::move(drives), windows::WindowsEnvironment(std::move(entries)));
  return std::make_unique<TestHostOver<windows::WindowsHost>>(
      std::move(host), windows::dos_from_wide(windows::drive_path(drive, components)) + "\\");
}

}  // namespace migra::testing
