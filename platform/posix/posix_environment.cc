#include "platform/posix/posix_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace migra::posix {

PosixEnvironment::PosixEnvironment(std::vector<Bytes> entries, const std::string& exe_dir,
                                   HostNames names)
    : host_entries_(std::move(entries)), names_(names) {
  if (!environment_value(host_entries_, "COMSPEC") && !exe_dir.empty() && exe_dir.front() == '/') {
    std::string path = exe_dir;
    if (path.back() != '/') path += '/';
    // A DOS path with its drive, so that it names the interpreter whatever
    // drive is current when it is run.
    host_entries_.push_back("COMSPEC=C:" + path + kInterpreterName);
  }
  entries_.reserve(host_entries_.size());
  for (const Bytes& entry : host_entries_) entries_.push_back(names_.from_host(entry));
}

std::vector<std::string> PosixEnvironment::host_entries(const std::vector<Bytes>& entries) const {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool own = i < entries_.size() && entries[i] == entries_[i];
    out.push_back(own ? host_entries_[i] : names_.to_host(entries[i]));
  }
  return out;
}

std::optional<std::string> PosixEnvironment::host_value_of(std::string_view value) const {
  std::optional<std::string> found;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The entry must end in "=" and the value (most do not, told at once),
    // and that "=" must be its first.
    const Bytes& entry = entries_[i];
    if (entry.size() <= value.size()) continue;
    const size_t equals = entry.size() - value.size() - 1;
    if (entry[equals] != '=' || entry.compare(equals + 1, Bytes::npos, value) != 0 ||
        entry.find('=') != equals) {
      continue;
    }
    // The mapping keeps "=" and every other ASCII character, so the host's
    // entry has its "=" where the program's has it.
    std::string given = host_entries_[i].substr(host_entries_[i].find('=') + 1);
    if (found && *found != given) return std::nullopt;
    found = std::move(given);
  }
  return found;
}

std::vector<Bytes> environment_entries(char** envp) {
  std::vector<Bytes> entries;
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry, std::strlen(*entry));
  }
  return entries;
}

namespace {

// The program's name as started, from note_program_name().
std::string& program_name() {
  static std::string name;
  return name;
}

// The directory part of an absolute path: "/" for a file in the root.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The directory of `candidate` when it is an executable regular file.
std::string directory_of_executable(const std::string& candidate) {
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::access(candidate.c_str(), X_OK) != 0) return {};
  char* resolved = ::realpath(candidate.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string directory = directory_of(resolved);
  std::free(resolved);
  return directory;
}

}  // namespace

void note_program_name(const char* argv0) { program_name() = argv0 ? argv0 : ""; }

std::string executable_directory() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0 && static_cast<size_t>(length) < path.size()) {
    path.resize(static_cast<size_t>(length));
    std::string directory = directory_of(path);
    if (!directory.empty()) return directory;
  }
  if (program_name().empty()) return {};
  const char* search = std::getenv("PATH");
  std::string fallback;
  if (search == nullptr) {
    // No PATH: the system's default search path, as execvp() uses.
    fallback.resize(::confstr(_CS_PATH, nullptr, 0));
    if (!fallback.empty()) ::confstr(_CS_PATH, fallback.data(), fallback.size());
    fallback.resize(std::strlen(fallback.c_str()));
  }
  return program_directory_from_name(program_name(), search ? std::string(search) : fallback);
}

std::string program_directory_from_name(const std::string& name, const std::string& path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return directory_of_executable(name);
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string entry = path.substr(start, end - start);
    std::string directory = directory_of_executable((entry.empty() ? "." : entry) + "/" + name);
    if (!directory.empty()) return directory;
    if (end == path.size()) return {};
    start = end + 1;
  }
}

}  // namespace migra::posix
