// Whole files inspected at once, for the backup's promise and the restore:
// a file read whole, its name and kind in its directory, the room on its
// disk, a file made to hold given bytes in one step, and bytes in memory read
// as lines as the numbered files frame them. Nothing but the reading of lines
// raises.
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

// Bytes in memory read as lines, framed as the run's numbered files frame a
// file that holds them, with texts in string spaces of the reader's own: the
// run's files and string spaces stay as they were. Reading raises as reading
// a numbered file does.
class LineReader {
 public:
  // Whether no more data can be read.
  [[nodiscard]] bool at_end() { return files_.end_of_file(kNumber) != 0; }
  // Reads one line, without its line end, into `target`.
  void read_line(TextVariable& target) { files_.read_line(kNumber, target); }
  // Reads one line as read_line frames it, without taking room in the
  // string spaces and with no limit on its length: its bytes, valid until
  // the next read.
  [[nodiscard]] const Bytes& skim_line() { return files_.skim_line(kNumber); }

 private:
  friend class InspectionService;
  static constexpr int16_t kNumber = 1;

  // `bytes` must outlive the reader.
  LineReader(const FileService& numbered, Strings& strings, const Bytes& bytes)
      : files_(numbered.alongside(strings)) {
    files_.open_bytes(bytes, kNumber);
  }

  FileService files_;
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

  // `bytes` read as lines, with texts in `strings` (see LineReader), which
  // must outlive the reader as `bytes` must. Raises as opening a file does
  // (out of memory).
  [[nodiscard]] LineReader read_lines(const Bytes& bytes, Strings& strings) const {
    return LineReader(numbered_, strings, bytes);
  }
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
