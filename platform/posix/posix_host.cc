/*
 * Builds the host services around one drive table, which files, directories and programs share by
 * reference. Both make_host forms end in the constructor, and the drive map is settled before any
 * service exists.
 */
#include "platform/posix/posix_host.h"

namespace migra::posix {

// Members are built in the order the class declares them: drives_ reads the locale from
// `environment` before environment_ moves the entries away.
PosixHost::PosixHost(DriveMap drives, std::vector<Bytes> environment, const std::string& exe_dir)
    : drives_(std::move(drives), DriveTable::host_working_directory(), true,
              HostNames::of_environment(environment)),
      files_(drives_),
      directories_(drives_),
      environment_(std::move(environment), exe_dir, drives_.names()),
      streams_(),
      programs_(drives_, environment_, directories_.lock_descriptors()) {
  // environment_ is built from the names of drives_, so the table can get its pointer back only
  // here, once both exist.
  drives_.set_environment(&environment_);
  files_.set_before_replacing(
      [this](const std::string& target) { directories_.release_file_locks(target); });
}

std::unique_ptr<PosixHost> make_host(char** envp, const std::string& exe_dir,
                                     std::string& message) {
  return make_host(environment_entries(envp), exe_dir, message);
}

std::unique_ptr<PosixHost> make_host(std::vector<Bytes> environment, const std::string& exe_dir,
                                     std::string& message) {
  DriveMap drives;
  // The drives' roots stay host paths, exactly as given: the program sees a
  // drive only by its letter.
  if (std::optional<Bytes> value = environment_value(environment, "MIGRA_DRIVES")) {
    std::optional<DriveMap> parsed = DriveMap::parse(*value, message);
    if (!parsed) return nullptr;
    drives = std::move(*parsed);
  }
  return std::make_unique<PosixHost>(std::move(drives), std::move(environment), exe_dir);
}

}  // namespace migra::posix
