// The POSIX host for the tests of the POSIX pieces: drive D: on a scratch
// directory, C: the host's root with the test process's working directory as
// its current directory. make_test_host (test_host.h) is this host on D:.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix_host.h"

namespace migra::testing {

enum class StartDrive { kC, kD };

// The host with D: on `root` and `environment` as its other environment
// entries, on `start` as the current drive; throws when it cannot be made.
std::unique_ptr<posix::PosixHost> make_posix_test_host(const std::string& root, StartDrive start,
                                                       std::vector<Bytes> environment = {});

}  // namespace migra::testing
