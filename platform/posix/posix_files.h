// Files on a POSIX host: opening by DOS name, plain transfers, and the safe
// replacement of a file through a temporary file beside it (posix_files.cc).
// The new file's temporary names are in posix_temporaries.*, the attributes
// it takes in posix_attributes.*. The interpreter's copy is a service of its
// own beside it (PosixCopies, posix_copy.*).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/drives.h"
#include "runtime/system.h"

namespace migra::posix {

// The host calls through which a commit syncs the new file and the files to
// be on the disk first, gives the new file its owner and permission bits, a
// name, closes it and renames it into place, and syncs the directory, and
// through which a discard removes a named new file: the real ones, or faults
// put in by a test.
struct CommitCalls {
  int (*fchown)(int, uid_t, gid_t) = ::fchown;
  int (*fchmod)(int, mode_t) = ::fchmod;
  int (*close)(int) = ::close;
  int (*rename)(const char*, const char*) = ::rename;
  int (*unlink)(const char*) = ::unlink;
  int (*linkat)(int, const char*, int, const char*, int) = ::linkat;
  int (*fsync)(int) = ::fsync;
  // Sends a file's data to the disk without waiting for it, where the host
  // can (Linux); elsewhere the data goes at the host's own pace.
  void (*start_writeback)(int) = send_to_disk;

  static void send_to_disk(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
  }
};

class PosixCopies;

class PosixFileSystem : public FileSystem {
 public:
  // How a replacement's new file is made until it is committed.
  enum class Temporaries {
    kUnnamedWherePossible,  // O_TMPFILE, else a named temporary file
    kNamed,                 // always a named temporary file
  };

  // Names are read through `drives`, which must outlive this object. The
  // process's file mode mask is read here, once.
  explicit PosixFileSystem(const DriveTable& drives,
                           Temporaries temporaries = Temporaries::kUnnamedWherePossible,
                           CommitCalls calls = {});
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // Opens only a regular file, without blocking on a FIFO; anything else is
  // access denied. Its reads take the file from the host in large pieces and
  // hand them out as asked.
  Result<HostHandle> open_read(const Bytes& path) override;
  Result<HostHandle> open_write(const Bytes& path) override;
  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override;
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override;
  DosError truncate(HostHandle h) override;
  DosError close(HostHandle h) override;
  void start_sync(HostHandle h) override { calls_.start_writeback(h); }

  // The target is the final file of the name: a symbolic link is followed,
  // and stays. A target that exists must be a regular file that may be
  // opened for writing; a device or pipe cannot be replaced by renaming and
  // is refused as access denied. The new file is made in the target's
  // directory with mode 0600: unnamed (O_TMPFILE) where the file system
  // allows it, so that a killed program leaves nothing; otherwise as
  // ".<NAME>.migra-XXXXXX", created exclusively.
  //
  // Its commit, in this order (the caller has synced the new file's data):
  // an unnamed file gets a temporary name (a synced copy of it where the
  // file system links no name to it), the new file takes the
  // target's owner and group where the host allows it, its extended
  // attributes and ACL where the file system has them, and its permission
  // bits, never wider (none for the group when the new file cannot have the
  // target's group; a new target gets 0666 less the mode mask and the name
  // as given), the new file is closed, the rename puts it in place, and the
  // directory is synced. A file system that cannot set an owner or
  // permission bits at all ("not supported") leaves them as they come. Every
  // step up to the rename leaves the target as it was when it fails, a
  // failed close among them (a share renames no open file); a rename that a
  // share holds back while another client has the target open (EBUSY,
  // EEXIST) is tried again for up to five seconds. Once the rename is done
  // the replacement has happened: a failed sync of the directory is
  // reported, with the target already replaced.
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& path) override;
  // Every failure of fsync is reported.
  DosError sync(HostHandle h) override;
  // The file is found by its DOS name and opened without blocking; a file
  // system that cannot sync a file (EINVAL, EROFS) leaves it to the host.
  DosError sync_file(const Bytes& path) override;
  // The file is opened as open_read opens it.
  Result<FileIdentity> read_whole(const Bytes& path, Bytes& contents) override;
  Result<int> count_names(const Bytes& path) override;
  Result<EntryKind> entry_kind(const Bytes& path) override;
  Result<Bytes> name_on_disk(const Bytes& path) override;
  Result<uint64_t> free_space(const Bytes& path) override;
  // A new file whose removal failed otherwise than by being gone already.
  std::vector<Bytes> new_files_left() const override { return left_; }

  // Called with the target's host path just before a commit renames the new
  // file over it: the host lets go of its own lock on the target there
  // (PosixDirectories::release_file_locks).
  void set_before_replacing(std::function<void(const std::string&)> call) {
    before_replacing_ = std::move(call);
  }

 private:
  // The copy service makes its copies as this file system's new files, and
  // takes what a read of its source has read ahead.
  friend class PosixCopies;
  // The Replacement of this host (posix_files.cc).
  class PosixReplacement;

  // What a commit makes sure is on the disk before it returns.
  enum class Durability {
    // The directory after the file takes its name (the file's own data is
    // synced by the caller before the commit): a replacement.
    kFull,
    // Nothing waited for: the file's data is sent to the disk, and it takes
    // its name; both last from the next sync of the file and of its
    // directory: a copy.
    kStarted,
  };

  // Opens a regular file for reading, as open_read does, with its status in
  // `st`; without a read-ahead of its own.
  Result<int> open_regular(const Bytes& path, struct stat& st);
  // Opens the new file beside the target `name` in `directory`; a copy's
  // takes the attributes in `copy_of` instead of the target's.
  Result<std::unique_ptr<Replacement>> open_new_file(const std::string& directory,
                                                     const std::string& name,
                                                     std::optional<struct stat> copy_of,
                                                     Durability durability);

  // What a read handle has taken from the host and not yet handed out.
  struct ReadAhead {
    std::unique_ptr<uint8_t[]> data;  // made at the first read
    size_t size = 0;                  // bytes in it
    size_t at = 0;                    // the next one to hand out
  };

  const DriveTable& drives_;
  Temporaries temporaries_;
  CommitCalls calls_;
  std::function<void(const std::string&)> before_replacing_;
  mode_t umask_;
  std::map<HostHandle, ReadAhead> read_ahead_;
  std::vector<Bytes> left_;  // new files let go that could not be removed
};

}  // namespace migra::posix
