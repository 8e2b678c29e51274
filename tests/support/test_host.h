// The real host of the build, in-process, over a scratch directory that is
// current: its drive is the current drive, and the directory is that drive's
// current directory. On POSIX the directory is drive D: (MIGRA_DRIVES); on
// Windows it stays where it is, on its own drive. RuntimeRig (runtime_rig.h)
// puts a whole run-time over it; POSIX tests that need the POSIX host itself
// make it with make_posix_test_host (posix_test_host.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/system.h"
#include "tests/support/test_support.h"

namespace migra::testing {

class TestHost {
 public:
  virtual ~TestHost() = default;

  virtual FileSystem& files() = 0;
  virtual Directories& directories() = 0;
  virtual Environment& environment() = 0;
  virtual Programs& programs() = 0;
  // The DOS path of the scratch directory, ending in "\".
  virtual const Bytes& dos_directory() const = 0;
};

// The host with `environment` as its environment entries.
std::unique_ptr<TestHost> make_test_host(const ScratchDir& dir,
                                         std::vector<Bytes> environment = {});

// A test host over one of the build's hosts, which it owns.
template <class RealHost>
class TestHostOver final : public TestHost {
 public:
  TestHostOver(std::unique_ptr<RealHost> host, Bytes dos_directory)
      : host_(std::move(host)), dos_directory_(std::move(dos_directory)) {}
  FileSystem& files() override { return host_->files(); }
  Directories& directories() override { return host_->directories(); }
  Environment& environment() override { return host_->environment(); }
  Programs& programs() override { return host_->programs(); }
  const Bytes& dos_directory() const override { return dos_directory_; }

 private:
  std::unique_ptr<RealHost> host_;
  Bytes dos_directory_;
};

}  // namespace migra::testing
