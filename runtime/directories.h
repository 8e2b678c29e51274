// Drives and directories as the program uses them: the current drive and its
// directory, the selection of a drive, changing and making directories, and
// the held listings of directories. Every failure raises the error number
// that the host's failure maps to.
#pragma once

#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

class DirectoryService {
 public:
  explicit DirectoryService(Directories& directories) : directories_(directories) {}

  // The current directory of the current drive written in full: "X:\" and
  // the path below the root.
  Text current_directory_path();
  // The current drive, 0 for A; whether a drive exists.
  int current_drive() { return directories_.current_drive(); }
  bool drive_exists(int drive) { return directories_.drive_exists(drive); }
  // Makes the drive current; error 68 when it is not current afterwards.
  void select_drive(int drive);
  // Changes the current directory of the drive that the path names.
  void change_directory(const Text& path);
  // Makes a directory under the name as given.
  void make_directory(const Text& path);

  // See Directories::hold_listings.
  void hold_listings() { directories_.hold_listings(); }
  void release_listings() { directories_.release_listings(); }

 private:
  Directories& directories_;
};

}  // namespace migra
