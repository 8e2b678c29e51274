// A stand-in for starting programs: records what it is asked to run and
// answers with a set outcome, starting nothing. Given a file system, it does
// what the interpreter does with a COPY command, in-process.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/system.h"

namespace migra::testing {

class RecordingPrograms : public Programs {
 public:
  DosError run_and_wait(const Bytes& path, const Bytes& tail, const std::vector<Bytes>&) override {
    ++runs;
    this->path = path;
    this->tail = tail;
    if (outcome == DosError::kNone && copy_with != nullptr) copy(tail);
    return outcome;
  }

  DosError outcome = DosError::kNone;
  // Where "/C copy SOURCE TARGET" copies, when set: SOURCE whole to a new
  // TARGET that replaces it; a source that cannot be read copies nothing.
  FileSystem* copy_with = nullptr;
  // Where set, the copy stops after that many bytes, as on a full disk, and
  // what it wrote takes the target's name.
  std::optional<size_t> copy_only;
  int runs = 0;
  Bytes path;
  Bytes tail;

 private:
  void copy(const Bytes& command) {
    std::istringstream words{std::string(command)};
    std::string c, verb, source, target;
    if (!(words >> c >> verb >> source >> target) || (verb != "copy" && verb != "COPY")) return;
    Bytes bytes;
    if (!copy_with->read_whole(source, bytes).ok()) return;
    Result<std::unique_ptr<Replacement>> out = copy_with->open_replacement(target);
    if (!out.ok()) return;
    if (copy_only && *copy_only < bytes.size()) {
      bytes.resize(*copy_only);
    }
    Result<size_t> put = copy_with->write(
        out.value()->handle(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A copy that is not committed is discarded as `out` goes.
    // One that fails leaves what the run's own checks then find.
    if (put.ok() && put.value() == bytes.size()) (void)out.value()->commit();
  }
};

}  // namespace migra::testing
