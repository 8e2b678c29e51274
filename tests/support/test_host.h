// The real host of the build, in-process, over a scratch directory that is
// current: its drive is the current drive, and the directory is that drive's
// current directory. On POSIX the directory is drive D: (MIGRA_DRIVES); on
// Windows it stays where it is, on its own drive.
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

}  // namespace migra::testing
