// The process environment block on a POSIX host.
#pragma once

#include <string>
#include <vector>

#include "runtime/system.h"

namespace migra::posix {

// The name of the bundled command interpreter, installed beside the program.
inline constexpr const char* kInterpreterName = "migra-command";

class PosixEnvironment : public Environment {
 public:
  // The entries as given, in their order. When none begins with "COMSPEC="
  // (exactly so, in capitals), "COMSPEC=C:" and the path of the bundled
  // interpreter in `exe_dir` is appended, as DOS sets it at boot. An
  // `exe_dir` that is empty or not absolute appends nothing.
  PosixEnvironment(std::vector<Bytes> entries, const std::string& exe_dir);

  const std::vector<Bytes>& entries() const override { return entries_; }

 private:
  std::vector<Bytes> entries_;
};

// The entries of a NUL-terminated array such as `environ`, in order.
std::vector<Bytes> environment_entries(char** envp);

// The directory that holds the running executable, from /proc/self/exe;
// empty when the host does not tell.
std::string executable_directory();

}  // namespace migra::posix
