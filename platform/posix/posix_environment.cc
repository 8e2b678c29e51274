#include "platform/posix/posix_environment.h"

#include <unistd.h>

#include <cstring>

namespace migra::posix {

PosixEnvironment::PosixEnvironment(std::vector<Bytes> entries, const std::string& exe_dir)
    : entries_(std::move(entries)) {
  for (const Bytes& entry : entries_) {
    if (entry.starts_with("COMSPEC=")) return;
  }
  if (exe_dir.empty() || exe_dir.front() != '/') return;
  std::string path = exe_dir;
  if (path.back() != '/') path += '/';
  // A DOS path with its drive, so that it names the interpreter whatever
  // drive is current when it is run.
  entries_.push_back("COMSPEC=C:" + path + kInterpreterName);
}

std::vector<Bytes> environment_entries(char** envp) {
  std::vector<Bytes> entries;
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry, std::strlen(*entry));
  }
  return entries;
}

std::string executable_directory() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  path.resize(static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (path.front() != '/' || slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace migra::posix
