/*
 * Turns DOS paths into host paths, matching names without regard to letter case where the host may
 * tell cases apart. DriveMap::parse fixes the host root of each drive; DriveTable keeps the
 * current drive and, per drive, a list of host directory components or the error that stands for
 * an unknown one. resolve converts the text, then resolve_host_text joins it to that list and
 * walks down through find_entry, which tries the exact name before a listing. Components found
 * carry their on-disk spelling, and set_current_directory needs such names, because later lookups
 * take them as known.
 */
#include "platform/posix/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/common/printable.h"
#include "platform/posix/posix_environment.h"
#include "platform/posix/system_errors.h"
#include "runtime/dos_path.h"

namespace migra::posix {

// Adds a slash only where `dir` does not end in one, so the root "/" and "etc" give "/etc", not
// "//etc".
std::string join_host(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

DriveMap::DriveMap() { roots_[kDriveC] = "/"; }

// Reads entries parted by ";", as in "D=/srv/data;e=/mnt". Empty entries are skipped, so an empty
// value leaves C: alone. The first bad entry ends the parse: `message` tells why and no map is
// returned.
std::optional<DriveMap> DriveMap::parse(std::string_view value, std::string& message) {
  DriveMap map;
  std::array<bool, kDriveCount> mapped{};
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;

    auto reject = [&](const std::string& why) {
      message = "MIGRA_DRIVES: bad entry \"" + common::printable(entry) + "\": " + why;
      return std::optional<DriveMap>();
    };
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) return reject("expected LETTER=PATH");
    std::string_view letter = entry.substr(0, equals);
    std::string_view path = entry.substr(equals + 1);
    if (letter.size() != 1 || !is_letter(letter[0])) {
      return reject("the drive must be one letter A-Z");
    }
    // Clearing bit 0x20 makes the letter upper case: "d" (0x64) becomes "D" (0x44), drive 3.
    int drive = (letter[0] & 0xDF) - 'A';
    std::string name = std::string(1, static_cast<char>('A' + drive)) + ":";
    if (drive == kDriveC) return reject("drive C: is the host root and cannot be mapped");
    if (mapped[drive]) return reject("drive " + name + " is mapped twice");
    if (path.empty()) return reject("the host path is missing");
    if (path.front() != '/') return reject("the host path must be absolute");
    // The root is stored without trailing slashes, "/srv//" as "/srv", but a lone "/" is kept.
    std::string root(path);
    struct stat st;
    // A NUL would end the path early for the host: no directory has one.
    if (root.find('\0') != std::string::npos || ::stat(root.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return reject("the host path is not an existing directory");
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    mapped[drive] = true;
    map.roots_[drive] = std::move(root);
  }
  return map;
}

bool DriveMap::exists(int drive) const {
  return drive >= 0 && drive < kDriveCount && roots_[drive].has_value();
}

// The drive must exist: the optional is read without a check, so callers ask exists first.
const std::string& DriveMap::root(int drive) const { return *roots_[drive]; }

namespace {

// Whether the entry spelled exactly `name` is in `host_dir`.
Result<bool> exact_entry_exists(const std::string& host_dir, std::string_view name) {
  const std::string path = join_host(host_dir, name);
  struct stat st;
  // The link itself is looked at, not its target, so a symbolic link to nothing still counts as an
  // entry. Only ENOENT means no; another failure leaves the question open and is returned as an
  // error.
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return dos_error_from_errno(errno, SystemCallKind::kLookup, "fstatat", path);
}

// Gives `match` every entry of the listing whose name is `name` ignoring the
// case of a-z, until it returns false.
template <class Match>
void each_matching(const common::Listing<std::string>& listing, std::string_view name,
                   Match match) {
  const Bytes folded = fold_upper(name);
  for (const std::string& candidate : listing.entries) {
    if (candidate.size() == name.size() && fold_upper(candidate) == folded && !match(candidate)) {
      return;
    }
  }
}

// The listing of `host_dir` from `listings`.
Result<const common::Listing<std::string>*> listing_of(const std::string& host_dir,
                                                       HeldListings& listings) {
  return listings.of(host_dir, [&](common::Listing<std::string>& listing) {
    return list_directory(host_dir, listing);
  });
}

}  // namespace

// A directory that may not be read (EACCES) is no failure here: it returns kNone with `listed`
// false, and the callers fall back to trying the exact name. Other failures give an error, and
// after one from readdir the entries may be incomplete.
DosError list_directory(const std::string& host_dir, common::Listing<std::string>& listing) {
  listing.entries.clear();
  listing.listed = true;
  DIR* dir = ::opendir(host_dir.c_str());
  if (dir == nullptr) {
    if (errno != EACCES) {
      return dos_error_from_errno(errno, SystemCallKind::kLookup, "opendir", host_dir);
    }
    listing.listed = false;
    return DosError::kNone;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared before the call
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    listing.entries.emplace_back(entry->d_name);
  }
  // Kept before closedir, which may change errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return dos_error_from_errno(error, SystemCallKind::kLookup, "readdir", host_dir);
  return DosError::kNone;
}

Result<std::optional<Bytes>> find_entry(const std::string& host_dir, std::string_view name,
                                        HeldListings* listings) {
  // The entry spelled exactly so wins, and is found without a listing; so is
  // the answer for a name without letters, which nothing else can match.
  const Result<bool> exact = exact_entry_exists(host_dir, name);
  // A failed exact lookup does not end the search: a directory that can be read but not searched
  // refuses fstatat, yet its listing can still give the name.
  if (exact.ok() && exact.value()) return std::optional<Bytes>(Bytes(name));
  if (exact.ok() && std::none_of(name.begin(), name.end(), is_letter)) {
    return std::optional<Bytes>();
  }
  // Used when the caller holds no listings; it stands outside the call so that it outlives the
  // pointer taken from it.
  HeldListings fresh;
  const Result<const common::Listing<std::string>*> listed =
      listing_of(host_dir, listings != nullptr ? *listings : fresh);
  if (!listed.ok()) return listed.error();
  if (listed.value()->listed) {
    std::optional<Bytes> best;
    each_matching(*listed.value(), name, [&](std::string_view candidate) {
      if (candidate == name) {
        best = Bytes(candidate);
        return false;
      }
      // Among names that differ only in case the smallest in byte order wins, so the answer does
      // not hang on the order readdir gives: for "readme", "README" is taken before "Readme".
      if (!best || candidate < std::string_view(*best)) best = Bytes(candidate);
      return true;
    });
    return best;
  }
  // Searchable but not readable: only the exact name can be tried.
  if (!exact.ok()) return exact.error();
  return std::optional<Bytes>();
}

// Counts the entries that match `name` in any case: "a.txt" and "A.TXT" side by side give 2. An
// exact hit cannot shorten this, as it says nothing of the others. Where the directory cannot be
// listed, the count is at most 1.
Result<int> count_entries(const std::string& host_dir, std::string_view name,
                          HeldListings* listings) {
  HeldListings fresh;
  const Result<const common::Listing<std::string>*> listed =
      listing_of(host_dir, listings != nullptr ? *listings : fresh);
  if (!listed.ok()) return listed.error();
  if (listed.value()->listed) {
    int count = 0;
    each_matching(*listed.value(), name, [&](std::string_view) {
      ++count;
      return true;
    });
    return count;
  }
  const Result<bool> exact = exact_entry_exists(host_dir, name);
  if (!exact.ok()) return exact.error();
  return exact.value() ? 1 : 0;
}

DriveTable::DriveTable(DriveMap drives, Result<std::vector<Bytes>> c_directory,
                       bool follow_host_directory, HostNames names)
    : drives_(std::move(drives)), follow_host_directory_(follow_host_directory), names_(names) {
  // A directory that cannot be told stays unknown: taking the root for it
  // would read every relative name in the wrong place.
  unknown_[kDriveC] = c_directory.error();
  // Elsewhere directories_ is relied on only while unknown_ holds kNone for the drive; otherwise
  // that error is returned in place of a path.
  if (c_directory.ok()) directories_[kDriveC] = std::move(c_directory.value());
}

Result<std::vector<Bytes>> DriveTable::host_working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) return DosError::kPathNotFound;
    // ERANGE means the path did not fit, so the buffer doubles (256, 512, 1024) until it does.
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // Linux reports a working directory outside the process's root as
  // "(unreachable)/...": not a path.
  if (buffer.empty() || buffer.front() != '/') return DosError::kPathNotFound;
  // Split at "/" only: a backslash is an ordinary byte of a POSIX name.
  std::vector<Bytes> components;
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('/', start);
    if (end == std::string::npos) end = buffer.size();
    // The test drops the empty piece before the leading slash: "/home/me" gives "home" and "me",
    // and "/" gives no components.
    if (end > start) components.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool DriveTable::drive_exists(int drive) const { return drives_.exists(drive); }

// A drive that does not exist is ignored and the current one stays. The host directory is not
// moved for a drive whose directory is unknown, because its component list is no real place to go.
void DriveTable::select_drive(int drive) {
  if (!drive_exists(drive)) return;
  current_ = drive;
  if (follow_host_directory_ && unknown_[drive] == DosError::kNone) {
    // Selecting a drive never fails; a directory that has vanished leaves the
    // host where it was.
    if (::chdir(host_path(drive, directories_[drive]).c_str()) != 0) {
    }
  }
}

Result<Bytes> DriveTable::current_directory(int drive) const {
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  if (unknown_[drive] != DosError::kNone) return unknown_[drive];
  return names_.from_host(join_components(directories_[drive]));
}

// Joins text only and does not look at the disk: root "/srv" with "A" and "b" gives "/srv/A/b".
// The drive must exist.
std::string DriveTable::host_path(int drive, const std::vector<Bytes>& components) const {
  std::string out = drives_.root(drive);
  for (const Bytes& name : components) out = join_host(out, name);
  return out;
}

Result<ResolvedPath> DriveTable::resolve(std::string_view dos_path) const {
  if (environment_ != nullptr) {
    // A host value that the environment gives for this text is resolved as it stands, without the
    // conversion by names_ below.
    if (const std::optional<std::string> given = environment_->host_value_of(dos_path)) {
      return resolve_host_text(*given);
    }
  }
  const std::optional<std::string> mapped = names_.host_name(dos_path);
  if (!mapped) return DosError::kPathNotFound;
  return resolve_host_text(*mapped);
}

Result<ResolvedPath> DriveTable::resolve_host_text(std::string_view path) const {
  // A NUL would cut the path short in the host calls, which would then act on another name.
  if (path.find('\0') != std::string_view::npos) return DosError::kPathNotFound;
  DosPath parsed = parse_dos_path(path);
  int drive = parsed.drive.value_or(current_);
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  // Only a relative path needs the current directory, so an absolute one still resolves while that
  // is unknown.
  if (!parsed.absolute && unknown_[drive] != DosError::kNone) return unknown_[drive];

  ResolvedPath out;
  out.drive = drive;
  std::vector<Bytes> components;
  if (!parsed.absolute) components = directories_[drive];
  // Nothing is named beyond the drive's current directory, which is returned without a look at the
  // disk; `named` false tells the caller so.
  if (parsed.components.empty() && !parsed.absolute) {
    out.named = false;
    out.exists = true;
    out.host_path = out.host_parent = host_path(drive, components);
    out.components = std::move(components);
    return out;
  }

  // The current directory's components are known on-disk names; only what
  // the path adds below them is looked up.
  size_t known = components.size();
  for (const Bytes& name : parsed.components) {
    if (name == ".") continue;
    if (name == "..") {
      if (!components.empty()) components.pop_back();
      // Climbing above the current directory shrinks the known part, and names added later must be
      // looked up: from A/B, the path "../c" gives A/c with `known` 1. Left at 2, "c" would pass
      // for an on-disk spelling. At the root ".." changes nothing.
      known = std::min(known, components.size());
      continue;
    }
    components.push_back(name);
  }

  std::string dir = host_path(drive, {components.begin(), components.begin() + known});
  if (known > 0) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", dir);
    }
    if (!S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
  }
  // Stays true when no name is left to look up, as for the root or a path that only climbs.
  out.exists = true;
  for (size_t i = known; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    Result<std::optional<Bytes>> found = find_entry(dir, components[i], &listings_);
    if (!found.ok()) return found.error();
    if (!found.value()) {
      // A missing directory on the way is an error, but a missing last name is a result: `exists`
      // is false and the name keeps the spelling asked for, under a parent that was found.
      if (!last) return DosError::kPathNotFound;
      out.exists = false;
      break;
    }
    // The on-disk spelling replaces the one asked for, so that the host path opens the entry that
    // matched.
    components[i] = *found.value();
    // The last entry is not examined further: it may be a file, a directory or a link to nothing.
    if (last) break;
    dir = join_host(dir, components[i]);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
      // A symbolic link to nothing is a directory that does not exist.
      if (errno == ENOENT) return DosError::kPathNotFound;
      return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", dir);
    }
    if (!S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
  }

  out.host_path = host_path(drive, components);
  // The root is its own parent; there is no last component to leave off.
  if (components.empty()) {
    out.host_parent = out.host_path;
  } else {
    out.host_parent = host_path(drive, {components.begin(), components.end() - 1});
  }
  out.components = std::move(components);
  return out;
}

DosError DriveTable::set_current_directory(int drive, std::vector<Bytes> components) {
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  if (drive == current_ && follow_host_directory_) {
    // The host moves first, so a failed chdir leaves the stored directory as it was. For another
    // drive, or when the host is not followed, the components are stored unchecked.
    if (::chdir(host_path(drive, components).c_str()) != 0) {
      return dos_error_from_errno(errno, SystemCallKind::kLookup, "chdir",
                                  host_path(drive, components));
    }
  }
  directories_[drive] = std::move(components);
  // A directory set with success ends the unknown state, and relative paths on the drive resolve
  // again.
  unknown_[drive] = DosError::kNone;
  return DosError::kNone;
}

}  // namespace migra::posix
