// What the command interpreter's COPY asks of its host beside the run-time's
// file and directory services (runtime/system.h): the names of a command
// line read as the host's drives read them, and a copy that takes its
// destination's name whole or not at all. Each host that runs the
// interpreter gives both: the POSIX host for its program (posix_copy.*), the
// web page for the copy it runs in the page (platform/web/web_host.*).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/bytes.h"
#include "runtime/result.h"
#include "runtime/system.h"

namespace migra::interpreter {

// What a name of the command line stands for now.
struct NamedEntry {
  // Whether there is an entry of that name (a drive's root always is).
  bool exists = false;
  // Where it is, in the host's terms: two entries that exist at one place
  // are one.
  Bytes place;
  // Its last name as its directory spells it, in the interpreter's bytes;
  // empty at a root.
  Bytes name;
};

// The names of a command line, read as the host's drives read them.
class CopyNames {
 public:
  virtual ~CopyNames() = default;
  // What `path` names: an error where it can name nothing (no such drive, a
  // folder on the way that is not there).
  virtual Result<NamedEntry> resolve(const Bytes& path) = 0;
  // Whether an entry that exists is a directory: with `follow_link` false
  // the name itself, so that a symbolic link of that name is none, whatever
  // it points to; with it, what the name stands for.
  virtual bool is_directory(const NamedEntry& entry, bool follow_link) = 0;
};

// The copies the interpreter makes.
class Copies {
 public:
  virtual ~Copies() = default;
  // A replacement that is to hold a copy of the open file `source` (a
  // handle of the interpreter's file system) and to take the name `path`
  // whole when committed: its new file is beside the destination, and let
  // go uncommitted it is removed, the destination as it was. The name
  // itself is replaced: a symbolic link of that name becomes the copy, and
  // the file it points to is never written.
  virtual Result<std::unique_ptr<Replacement>> open_copy(const Bytes& path, HostHandle source) = 0;
  // Copies everything from the read position of `from` to the end of the
  // file into `to`; the bytes copied. A full disk is kDiskFull.
  virtual Result<uint64_t> copy_rest(HostHandle from, HostHandle to) = 0;
};

// Copies everything from the read position of `from` to the end of the file
// into `to` through the file system's reads and writes, counting on from
// `copied`: the copy where the host has no faster one. A full disk is
// kDiskFull.
inline Result<uint64_t> copy_by_reads(FileSystem& files, HostHandle from, HostHandle to,
                                      uint64_t copied = 0) {
  uint8_t buffer[64 * 1024];
  for (;;) {
    Result<size_t> got = files.read(from, buffer, sizeof buffer);
    if (!got.ok()) return got.error();
    if (got.value() == 0) return copied;
    Result<size_t> put = files.write(to, buffer, got.value());
    if (!put.ok()) return put.error();
    if (put.value() < got.value()) return DosError::kDiskFull;
    copied += got.value();
  }
}

}  // namespace migra::interpreter
