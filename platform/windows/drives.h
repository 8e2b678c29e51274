// Drives, current directories and the reading of DOS paths on Windows.
//
// The drives are the system's own. DOS keeps one current directory per drive
// and Windows keeps only one for the process, so the drive table keeps them
// itself, as cmd.exe does with its hidden "=X:" variables, and every relative
// DOS path is read against them. One resolver turns a DOS path into a full
// Win32 path for every service.
//
// Reading rules:
// - An optional drive "X:" (either case), "\" and "/" both separate names,
//   "." and ".." are applied to the text of the path ("..": at the root stays
//   at the root), a path without a drive is on the current drive.
// - Names are bytes in code page 437 (or, for an environment value, the
//   system's own text); the file system finds them whatever their case, and
//   a new entry gets the name as given.
// - A name holding a NUL byte or a colon names nothing (path not found): a
//   colon after the drive would name a data stream of a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/held_listings.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/result.h"

namespace migra::windows {

class WindowsEnvironment;

// A DOS path read against the drives and their current directories.
struct ResolvedPath {
  int drive = 0;
  // Below the drive's root, in the order they go down; empty for the root.
  std::vector<std::wstring> components;
  // False for a path with no name at all: "" or a bare drive "X:".
  bool named = true;
  // "X:\a\b": the entry, and the directory that holds it (the root's own path
  // at the root).
  std::wstring full;
  std::wstring parent;

  // The final component; empty at the root.
  std::wstring name() const { return components.empty() ? std::wstring() : components.back(); }
};

// An entry of a directory as its listing found it.
struct FoundEntry {
  std::wstring name;
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_*
  uint64_t written = 0;     // the last write, in the 100 ns ticks of a FILETIME
};

// The listings the look-ups of names read: every entry of a directory.
using HeldListings = common::HeldListings<std::wstring, FoundEntry>;

// Lists the directory at the full path `directory` into `listing`; one with
// no entry at all is empty and no error.
DosError list_directory(const std::wstring& directory, common::Listing<FoundEntry>& listing);

// Whether a drive of the system exists: it has a root directory.
bool system_drive_exists(int drive);

// The full Win32 path of a directory of a drive given as components.
std::wstring drive_path(int drive, const std::vector<std::wstring>& components);

// A full Win32 path "X:\..." as its drive and components; false when it is
// not one (a UNC path, a device path).
bool split_drive_path(std::wstring_view path, int& drive, std::vector<std::wstring>& components);

// The current drive and every drive's current directory.
class DriveTable {
 public:
  // Every drive at its root, the given drive current.
  explicit DriveTable(int current = 2);

  // From the process: the current drive and its directory from the process's
  // current directory, every other drive's from its "=X:" variable, else its
  // root. When the process's directory is not on a drive (a network path),
  // drive C: at its root is current.
  static DriveTable from_process();

  bool drive_exists(int drive) const { return system_drive_exists(drive); }
  int current_drive() const { return current_; }
  // Makes an existing drive current; does nothing for any other number. The
  // process's own current directory follows, where it can.
  void select_drive(int drive);
  // The drive's current directory: the names joined by "\", in code page 437.
  Result<std::string> current_directory(int drive) const;
  // The full Win32 path of the drive's current directory.
  std::wstring directory_path(int drive) const;
  // The drives whose current directory is not their root.
  std::vector<int> drives_away_from_root() const;

  // The environment whose values are read as the system gave them (below);
  // nullptr, as at first, for none. It must outlive this table.
  void set_environment(const WindowsEnvironment* environment) { environment_ = environment; }

  // Reads a DOS path. A path that is a value of the environment
  // (set_environment) is read as the system gave that value
  // (WindowsEnvironment::host_value_of), so that a name code page 437 cannot
  // spell (KIVOTA's folder) still names its file. Fails with kPathNotFound
  // (a NUL or a colon in a name) or kInvalidDrive (a drive that does not
  // exist). Nothing on the disk is looked at.
  Result<ResolvedPath> resolve(std::string_view path) const;

  // The listings that the look-ups of names through this table read: held,
  // one listing of each directory serves the look-ups of one decision
  // (Directories::hold_listings).
  HeldListings& listings() const { return listings_; }

  // Makes `components` the drive's current directory.
  DosError set_current_directory(int drive, std::vector<std::wstring> components);

 private:
  // Reads a DOS path that is in the system's text already.
  Result<ResolvedPath> resolve_host_text(std::wstring_view path) const;

  int current_;
  std::array<std::vector<std::wstring>, kDriveCount> directories_;
  const WindowsEnvironment* environment_ = nullptr;
  // A cache of what the disk holds, not of the table's state: a const table
  // still lists.
  mutable HeldListings listings_;
};

}  // namespace migra::windows
