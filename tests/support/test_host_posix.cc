#include <stdexcept>

#include "platform/posix/posix_host.h"
#include "tests/support/test_host.h"

namespace migra::testing {

namespace {

constexpr int kDriveD = 3;

class PosixTestHost : public TestHost {
 public:
  explicit PosixTestHost(std::unique_ptr<posix::PosixHost> host) : host_(std::move(host)) {
    host_->directories().select_drive(kDriveD);
  }
  FileSystem& files() override { return host_->files(); }
  Directories& directories() override { return host_->directories(); }
  Environment& environment() override { return host_->environment(); }
  Programs& programs() override { return host_->programs(); }
  const Bytes& dos_directory() const override { return dos_directory_; }

 private:
  std::unique_ptr<posix::PosixHost> host_;
  Bytes dos_directory_ = "D:\\";
};

}  // namespace

std::unique_ptr<TestHost> make_test_host(const ScratchDir& dir, std::vector<Bytes> environment) {
  environment.insert(environment.begin(), "MIGRA_DRIVES=D=" + dir.path());
  std::string message;
  std::unique_ptr<posix::PosixHost> host =
      posix::make_posix_host(std::move(environment), "", message);
  if (!host) throw std::runtime_error(message);
  return std::make_unique<PosixTestHost>(std::move(host));
}

}  // namespace migra::testing
