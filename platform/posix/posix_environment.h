// The process environment block on a POSIX host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host_names.h"
#include "runtime/system.h"

namespace migra::posix {

// The name of the bundled command interpreter, installed beside the program.
inline constexpr const char* kInterpreterName = "migra-command";

class PosixEnvironment : public Environment {
 public:
  // The entries as the host gives them, in their order. When none begins
  // with "COMSPEC=" (exactly so, in capitals), "COMSPEC=C:" and the path of
  // the bundled interpreter in `exe_dir` is appended, as DOS sets it at boot.
  // An `exe_dir` that is empty or not absolute appends nothing. The program
  // sees every entry mapped by `names`.
  PosixEnvironment(std::vector<Bytes> entries, const std::string& exe_dir,
                   HostNames names = HostNames());

  const std::vector<Bytes>& entries() const override { return entries_; }

  // An environment block of the program as it goes to the host: an entry
  // that is this environment's own, in its place, as the host gave it (so
  // that what could not be mapped reaches a child unchanged), any other
  // mapped back by `names`.
  std::vector<std::string> host_entries(const std::vector<Bytes>& entries) const;

  // For a value that one of this environment's own entries has as the
  // program sees it: that value as the host gave it, which keeps what the
  // program's bytes could not spell (KIVOTA's folder, or the bundled
  // interpreter's, named in other scripts). Nothing when no entry has it, or
  // when entries that the host gave apart reach the program alike: the
  // program's bytes cannot tell which one they are.
  std::optional<std::string> host_value_of(std::string_view value) const;

 private:
  std::vector<Bytes> host_entries_;
  std::vector<Bytes> entries_;
  HostNames names_;
};

// The entries of a NUL-terminated array such as `environ`, in order.
std::vector<Bytes> environment_entries(char** envp);

// Notes the program's name as it was started (argv[0]; nullptr when there is
// none), for executable_directory() on a host that does not tell the path.
void note_program_name(const char* argv0);

// The directory that holds the running executable, symlinks resolved: from
// /proc/self/exe, else from the name noted by note_program_name() and PATH
// (program_directory_from_name); empty when neither tells.
std::string executable_directory();

// The directory of the executable file that `name` starts, as a shell finds
// it, symlinks resolved: a name with a "/" from the working directory, a bare
// name in the directories of `path` (a PATH value, ":"-separated; an empty
// entry is the working directory). Empty when no executable file is found.
std::string program_directory_from_name(const std::string& name, const std::string& path);

}  // namespace migra::posix
