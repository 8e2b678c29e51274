/*
 * Passes requests to the host's Directories and raises failures as error numbers, chosen by the
 * host's error together with the kind of call, so a call that returns has succeeded.
 */
#include "runtime/directories.h"

#include "runtime/errors.h"

namespace migra {

namespace {

void raise_if_failed(DosError error, HostCall call) {
  if (error != DosError::kNone) raise_error(error_number(error, call));
}

}  // namespace

Text DirectoryService::current_directory_path() {
  const int drive = directories_.current_drive();
  Result<Bytes> below = directories_.current_directory(drive);
  if (!below.ok()) raise_error(error_number(below.error(), HostCall::kCurrentDirectory));
  // Drive 2 gives "C:\", to which the path below the root is added.
  Bytes path(1, static_cast<char>('A' + drive));
  path += ":\\";
  path += below.value();
  return Text(std::move(path));
}

void DirectoryService::select_drive(int drive) {
  directories_.select_drive(drive);
  // Reading the drive back is how a failed selection is noticed here.
  if (directories_.current_drive() != drive) raise_error(err::kDeviceUnavailable);
}

void DirectoryService::change_directory(const Text& path) {
  raise_if_failed(directories_.change_directory(path.bytes()), HostCall::kDirectory);
}

void DirectoryService::make_directory(const Text& path) {
  raise_if_failed(directories_.make_directory(path.bytes()), HostCall::kDirectory);
}

}  // namespace migra
