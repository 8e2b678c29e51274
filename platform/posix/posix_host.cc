#include "platform/posix/posix_host.h"


namespace migra::posix {

PosixHost::PosixHost(DriveMap drives, std::vector<Bytes> environment, const std::string& exe_dir)
    : resolver_(std::move(drives), PathResolver::host_working_directory()),
      files_(resolver_),
      directories_(resolver_),
      environment_(std::move(environment), exe_dir),
      streams_(),
      programs_(resolver_, &directories_.lock_descriptors()) {}

std::unique_ptr<PosixHost> make_posix_host(char** envp, const std::string& exe_dir,
                                           std::string& message) {
  return make_posix_host(environment_entries(envp), exe_dir, message);
}

std::unique_ptr<PosixHost> make_posix_host(std::vector<Bytes> environment,
                                           const std::string& exe_dir, std::string& message) {
  DriveMap drives;
  if (std::optional<Bytes> value = environment_value(environment, "MIGRA_DRIVES")) {
    std::optional<DriveMap> parsed = DriveMap::parse(*value, message);
    if (!parsed) return nullptr;
    drives = std::move(*parsed);
  }
  return std::make_unique<PosixHost>(std::move(drives), std::move(environment), exe_dir);
}

}  // namespace migra::posix
