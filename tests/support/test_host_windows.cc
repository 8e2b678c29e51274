#include <windows.h>

#include <stdexcept>

#include "platform/windows/text.h"
#include "platform/windows/windows_host.h"
#include "tests/support/test_host.h"

namespace migra::testing {

namespace {

class WindowsTestHost : public TestHost {
 public:
  WindowsTestHost(const std::string& directory, std::vector<Bytes> environment) {
    std::vector<std::wstring> entries;
    for (const Bytes& e : environment) entries.push_back(windows::wide_from_dos(e));
    int drive = 0;
    std::vector<std::wstring> components;
    const std::wstring path = windows::wide_from_dos(directory);
    if (!windows::split_drive_path(path, drive, components)) {
      throw std::runtime_error("the scratch directory is not on a drive: " + directory);
    }
    windows::DriveTable drives(drive);
    drives.set_current_directory(drive, components);
    host_ = std::make_unique<windows::WindowsHost>(
        std::move(drives), windows::WindowsEnvironment(std::move(entries)));
    dos_directory_ = windows::dos_from_wide(windows::drive_path(drive, components)) + "\\";
  }
  FileSystem& files() override { return host_->files(); }
  Directories& directories() override { return host_->directories(); }
  Environment& environment() override { return host_->environment(); }
  Programs& programs() override { return host_->programs(); }
  const Bytes& dos_directory() const override { return dos_directory_; }

 private:
  std::unique_ptr<windows::WindowsHost> host_;
  Bytes dos_directory_;
};

}  // namespace

std::unique_ptr<TestHost> make_test_host(const ScratchDir& dir, std::vector<Bytes> environment) {
  return std::make_unique<WindowsTestHost>(dir.path(), std::move(environment));
}

}  // namespace migra::testing
