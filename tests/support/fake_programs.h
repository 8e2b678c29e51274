// A stand-in for starting programs: records what it is asked to run and
// answers with a set outcome, starting nothing.
#pragma once

#include <vector>

#include "runtime/system.h"

namespace migra::testing {

class RecordingPrograms : public Programs {
 public:
  DosError run_and_wait(const Bytes& path, const Bytes& tail,
                        const std::vector<Bytes>&) override {
    ++runs;
    this->path = path;
    this->tail = tail;
    return outcome;
  }

  DosError outcome = DosError::kNone;
  int runs = 0;
  Bytes path;
  Bytes tail;
};

}  // namespace migra::testing
