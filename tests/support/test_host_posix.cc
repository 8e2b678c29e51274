/*
 * Maps a directory to drive D: through a MIGRA_DRIVES entry and builds the POSIX host over it,
 * either bare or wrapped as a TestHost that starts on D:.
 */
#include <stdexcept>

#include "tests/support/posix_test_host.h"
#include "tests/support/test_host.h"

namespace migra::testing {

namespace {

// Drives are numbered from A: as 0, so D: is 3.
constexpr int kDriveD = 3;

}  // namespace

std::unique_ptr<posix::PosixHost> make_posix_test_host(const std::string& root, StartDrive start,
                                                       std::vector<Bytes> environment) {
  environment.insert(environment.begin(), "MIGRA_DRIVES=D=" + root);
  std::string message;
  std::unique_ptr<posix::PosixHost> host = posix::make_host(std::move(environment), "", message);
  // A null host means that it could not be made, and message then holds the reason.
  if (!host) throw std::runtime_error(message);
  if (start == StartDrive::kD) host->directories().select_drive(kDriveD);
  return host;
}

std::unique_ptr<TestHost> make_test_host(const ScratchDir& dir, std::vector<Bytes> environment) {
  return std::make_unique<TestHostOver<posix::PosixHost>>(
      make_posix_test_host(dir.path(), StartDrive::kD, std::move(environment)), "D:\\");
}

}  // namespace migra::testing
