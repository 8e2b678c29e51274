// Whole files inspected at once, for the backup's promise and the restore:
// a file read whole, its name and kind in its directory, the room on its
// disk, a file made to hold given bytes in one step, and the numbered files'
// framing of bytes in memory. Nothing here raises.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/files.h"
#include "runtime/result.h"
#include "runtime/string_space.h"
#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

// What the inspection of a whole file found.
struct FileInspection {
  enum class Found {
    kRead,        // `bytes` holds the whole file
    kMissing,     // no entry of that name
    kUnreadable,  // there is one, but it could not be read (or synced) whole
  };
  Found found = Found::kMissing;
  Bytes bytes;
  FileIdentity identity;
  DosError error = DosError::kNone;  // for kUnreadable: what the host reported
};

class InspectionService {
 public:
  // A whole replacement is committed in the order of `numbered`, which also
  // tells how lines are framed.
  InspectionService(FileSystem& files, FileService& numbered)
      : files_(files), numbered_(numbered) {}

  // Reads the whole named file.
  FileInspection inspect(const Text& name);
  // The same into `inspection`, in the room its bytes already have: a file
  // read again and again takes no fresh memory each time.
  void inspect(const Text& name, FileInspection& inspection);
  // The error that opening the inspected file to read it raises, for one
  // that was not read.
  [[nodiscard]] static int read_error(const FileInspection& inspection);

  // Numbered files of their own over the same host, with texts in
  // `strings`, framing lines as the run's numbered files do: for bytes in
  // memory (FileService::open_bytes), read while the run's files and string
  // spaces stay as they were.
  [[nodiscard]] FileService reader(Strings& strings) const { return numbered_.alongside(strings); }
  // Whether an LF alone ends a line where the run's files are read.
  [[nodiscard]] bool lf_ends_lines() const { return numbered_.lf_ends_lines(); }

  // Whether the directory of the named file holds more than one entry of that
  // name in different cases; a name that cannot be looked up gives the
  // host's error.
  [[nodiscard]] Result<bool> name_is_ambiguous(const Text& name);
  // The name as the directory spells it (FileSystem::name_on_disk).
  [[nodiscard]] Result<Bytes> name_on_disk(const Text& name) {
    return files_.name_on_disk(name.bytes());
  }
  // The room free on the disk of the named file (FileSystem::free_space).
  [[nodiscard]] Result<uint64_t> free_space(const Text& name) {
    return files_.free_space(name.bytes());
  }
  // What the name stands for (see EntryKind).
  [[nodiscard]] Result<EntryKind> entry_kind(const Text& name) {
    return files_.entry_kind(name.bytes());
  }

  // Makes the named file hold exactly `bytes`, through a new file that takes
  // its place in one atomic step once it is synced; a link of that name is
  // followed, as for any replacement. `still_so`, when given, is asked once
  // the new file is synced, just before it takes the place: false abandons
  // it. False when it was not done or not confirmed; the numbered files'
  // placement_of then tells whether the file is as it was.
  [[nodiscard]] bool replace_whole(const Text& name, const Bytes& bytes,
                                   const std::function<bool()>& still_so = {});

 private:
  FileSystem& files_;
  FileService& numbered_;
};

}  // namespace migra
