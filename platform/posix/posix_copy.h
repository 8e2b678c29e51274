// The command interpreter's copy on the POSIX host, a service beside the file
// system (posix_copy.cc): a replacement of the destination's name by a copy
// of an open source, committed without waiting for the disk, and the
// transfer of the source's bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/posix/posix_files.h"
#include "runtime/system.h"

namespace migra::posix {

class PosixCopies {
 public:
  // Copies are made as new files of `files`, which must outlive this object,
  // with its drives and names; a source is a handle of `files`.
  explicit PosixCopies(PosixFileSystem& files) : files_(files) {}

  // A replacement for a copy of the open file `source` under the name `path`:
  // the name itself is replaced, so that a symbolic link of that name becomes
  // the copy and the file it points to is never written. At the commit the
  // copy's data is sent to the disk, it takes the source's owner and group
  // where the host allows it, its permission bits (never wider: no set-id
  // bits, no group bits for another group, the group bits an ACL really
  // grants) and its modification time, and its name; the commit waits for
  // no sync, as a DOS copy does (the program that asks for a copy to last
  // syncs it itself). Otherwise it commits as a replacement does
  // (PosixFileSystem::open_replacement).
  Result<std::unique_ptr<Replacement>> open_copy(const Bytes& path, HostHandle source);

  // Copies everything from the read position of `from` to the end of the
  // file into `to`, in the kernel where it can (copy_file_range), else
  // through a buffer. A full disk or a file-size limit is kDiskFull.
  Result<uint64_t> copy_rest(HostHandle from, HostHandle to);

 private:
  PosixFileSystem& files_;
};

}  // namespace migra::posix
