// The command interpreter's copy on the POSIX host, a service beside the file
// system (posix_copy.cc): a replacement of the destination's name by a copy
// of an open source, committed without waiting for the disk, and the
// transfer of the source's bytes; and the interpreter's names, read by the
// drive table. The interpreter asks for both (interpreter/copy_services.h).
#pragma once

#include <cstdint>
#include <memory>

#include "interpreter/copy_services.h"
#include "platform/posix/drives.h"
#include "platform/posix/posix_files.h"
#include "runtime/system.h"

namespace migra::posix {

class PosixCopies : public interpreter::Copies {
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
  Result<std::unique_ptr<Replacement>> open_copy(const Bytes& path, HostHandle source) override;

  // Copies everything from the read position of `from` to the end of the
  // file into `to`, in the kernel where it can (copy_file_range), else
  // through a buffer. A full disk or a file-size limit is kDiskFull.
  Result<uint64_t> copy_rest(HostHandle from, HostHandle to) override;

 private:
  PosixFileSystem& files_;
};

// The interpreter's names, read by the drive table that its file system
// reads them by: an entry's place is its host path, its name the entry's as
// on the disk, mapped to the program's bytes.
class PosixCopyNames : public interpreter::CopyNames {
 public:
  // `drives` must outlive this object.
  explicit PosixCopyNames(const DriveTable& drives) : drives_(drives) {}

  Result<interpreter::NamedEntry> resolve(const Bytes& path) override;
  // lstat() of the host path, or stat() where the link is followed.
  bool is_directory(const interpreter::NamedEntry& entry, bool follow_link) override;

 private:
  const DriveTable& drives_;
};

}  // namespace migra::posix
