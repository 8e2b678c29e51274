// Drives, current directories and the reading of DOS paths on a POSIX host.
//
// Drive C: is the host's root "/"; MIGRA_DRIVES maps further letters to host
// directories ("D=/mnt/usb;E=/srv/kivota"). Every drive has its own current
// directory, kept as the on-disk names of its components. One drive table turns
// a DOS path into a host path for every service, so that files, directories
// and the interpreter agree on what a name means.
//
// Names are case-insensitive and case-preserving: an existing entry is found
// whatever the case of the name given (ASCII letters only); an entry whose
// name matches exactly wins, otherwise the first match in byte order. A name
// that does not exist keeps the case it was given in, for creation.
//
// Reading rules beyond the DOS ones:
// - "." and ".." are applied to the text of the path before anything is
//   looked up, as DOS canonicalises a path, so "MISSING\..\X" names X.
// - A trailing "\" or "/" is accepted and ignored: "DATA\" names DATA,
//   whether DATA is a directory or a file.
// - Blanks are part of a name, trailing ones included: a POSIX name may end in
//   a blank, so "DATA " and "DATA" are different names.
// - A path holding a NUL byte names nothing (path not found).
//
// Paths come from the program in its bytes and are mapped to the host's names
// once, as they are read (HostNames); what the resolver keeps and gives the
// services (components, host paths) is on the host's side. Only the current
// directory goes back to the program, mapped again.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/held_listings.h"
#include "platform/posix/host_names.h"
#include "runtime/bytes.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/result.h"

namespace migra::posix {

class PosixEnvironment;

// Which host directory each drive letter stands for.
class DriveMap {
 public:
  // Drive C: alone, on the host's root.
  DriveMap();

  // C: plus the drives of a MIGRA_DRIVES value. Entries are separated by ";";
  // empty entries are skipped. Each entry is LETTER=PATH with a letter A-Z
  // (either case) other than C, each letter once, and an absolute path of an
  // existing directory. On a malformed entry: nullopt, and `message` gets a
  // one-line text that names the entry.
  static std::optional<DriveMap> parse(std::string_view value, std::string& message);

  bool exists(int drive) const;
  // The drive's host directory, without a trailing "/" (the root is "/").
  const std::string& root(int drive) const;

 private:
  std::array<std::optional<std::string>, kDriveCount> roots_;
};

// A host path: `name` in the directory `dir`.
std::string join_host(const std::string& dir, std::string_view name);

// The listings the look-ups of names read: every name of a directory as on
// disk, "." and ".." among them.
using HeldListings = common::HeldListings<std::string, std::string>;

// Lists `host_dir` into `listing`; one that may be searched but not listed
// is `listed` false and no error.
DosError list_directory(const std::string& host_dir, common::Listing<std::string>& listing);

// The entry of `host_dir` that `name` stands for: the entry spelled exactly
// so, else the first entry in byte order that matches it ignoring the case of
// a-z. nullopt when there is none. The exact name is looked up on its own;
// the others are matched in the directory's listing from `listings` (a fresh
// one when none is given). When it may not be listed but may be searched,
// only the exact name can be found.
Result<std::optional<Bytes>> find_entry(const std::string& host_dir, std::string_view name,
                                        HeldListings* listings = nullptr);

// How many entries of `host_dir` match `name` ignoring the case of a-z, in
// its listing from `listings` (a fresh one when none is given). Where the
// directory may be searched but not listed, only the exact name is seen.
Result<int> count_entries(const std::string& host_dir, std::string_view name,
                          HeldListings* listings = nullptr);

// A DOS path read against the drives and their current directories.
struct ResolvedPath {
  int drive = kDriveC;
  // Below the drive's root, on-disk (host) names; the last one as given when
  // the entry does not exist. Empty for the root itself.
  std::vector<Bytes> components;
  // False for a path with no name at all: "" or a bare drive "X:".
  bool named = true;
  // Whether the final entry exists (the root always does).
  bool exists = false;
  // The host path of the entry, and of the directory that holds it (the root's
  // own path at the root).
  std::string host_path;
  std::string host_parent;

  // The final component; empty at the root.
  Bytes name() const { return components.empty() ? Bytes() : components.back(); }
};

// The drive table with the current drive and every drive's current directory.
class DriveTable {
 public:
  // The current drive is C:, whose current directory is `c_directory` (host
  // names below "/"), or unknown when it is an error; every other drive
  // starts at its root. When `follow_host_directory` is set, the host's
  // working directory is changed whenever the current drive or its directory
  // changes, so that a child process starts where the program stands.
  // `names` maps the program's paths to the host's names.
  DriveTable(DriveMap drives, Result<std::vector<Bytes>> c_directory,
             bool follow_host_directory = true, HostNames names = HostNames());

  // How the program's names and the host's are mapped.
  const HostNames& names() const { return names_; }

  // The host's working directory as components below "/"; kPathNotFound
  // when it cannot be read (removed, or outside the process's root).
  static Result<std::vector<Bytes>> host_working_directory();

  bool drive_exists(int drive) const;
  int current_drive() const { return current_; }
  // Makes an existing drive current; does nothing for any other number.
  void select_drive(int drive);
  // The drive's current directory: on-disk names joined by "\", in the
  // program's bytes. While it is unknown, its error; so is every relative
  // path on that drive in resolve, and selecting the drive leaves the host's
  // working directory alone.
  Result<Bytes> current_directory(int drive) const;
  // The host path of a directory of `drive` given as components.
  std::string host_path(int drive, const std::vector<Bytes>& components) const;

  // The environment whose values are read as the host gave them (below);
  // nullptr, as at first, for none. It must outlive this table.
  void set_environment(const PosixEnvironment* environment) { environment_ = environment; }

  // Reads a DOS path, in the program's bytes. A path that is a value of the
  // environment (set_environment) is read as the host gave that value
  // (PosixEnvironment::host_value_of), so that a name the program's bytes
  // cannot spell (KIVOTA's folder, COMSPEC's interpreter) still names its
  // file. Fails with kPathNotFound (NUL byte, a name the host cannot be
  // given (HostNames::host_name), a directory on the way that does not exist
  // or is no directory), kInvalidDrive (a letter that is not mapped) or the
  // class of a host failure while looking up.
  Result<ResolvedPath> resolve(std::string_view path) const;

  // The listings that every look-up of a name through this table reads:
  // held, one listing of each directory serves the look-ups of one decision
  // (Directories::hold_listings).
  HeldListings& listings() const { return listings_; }

  // Makes `components` (on-disk names) the drive's current directory, known
  // from then on. For the
  // current drive the host working directory moves first; its failure is
  // reported and nothing changes.
  DosError set_current_directory(int drive, std::vector<Bytes> components);

 private:
  // Reads a DOS path that is in the host's text already.
  Result<ResolvedPath> resolve_host_text(std::string_view path) const;

  DriveMap drives_;
  int current_ = kDriveC;
  std::array<std::vector<Bytes>, kDriveCount> directories_;
  // Why a drive's current directory is unknown; kNone while it is known.
  std::array<DosError, kDriveCount> unknown_{};
  bool follow_host_directory_;
  HostNames names_;
  const PosixEnvironment* environment_ = nullptr;
  // A cache of what the disk holds, not of the table's state: a const table
  // still lists.
  mutable HeldListings listings_;
};

}  // namespace migra::posix
