// The host services that the run-time relies on. The runtime talks to the host
// only through these interfaces; platform/ implements them.
//
// All names and texts are bytes (std::string used as a byte container, never
// NUL-terminated). Paths are DOS paths: an optional drive "X:", "\" or "/" as
// separators, "." and "..", relative to the drive's current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/result.h"

namespace migra {

// An open host file, opaque to the runtime: the host's own handle type, chosen
// by the build.
#if defined(_WIN32)
using HostHandle = void*;  // a Win32 HANDLE
// INVALID_HANDLE_VALUE.
inline const HostHandle kNoHostHandle = reinterpret_cast<HostHandle>(static_cast<intptr_t>(-1));
#else
using HostHandle = int;  // a POSIX file descriptor
inline constexpr HostHandle kNoHostHandle = -1;
#endif

// Which file a name stands for on the host: two names with the same identity
// are one file (POSIX: device and inode; Windows: volume serial number and
// file index).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a directory entry is, as entry_kind tells it.
struct EntryKind {
  enum class Type {
    kMissing,    // no entry of that name (or a link to nothing)
    kFile,       // a regular file
    kDirectory,  // a directory
    kDevice,     // a device, a pipe, a socket: anything else
  };
  Type type = Type::kMissing;
  bool link = false;  // the name itself is a symbolic link (a reparse point)
  // How many names (hard links) the file it stands for has; 0: not told.
  uint32_t names = 0;
};

// What a host's lock call did.
enum class LockStatus {
  kTaken,        // the lock is this process's now
  kHeld,         // another holds it: refused
  kUnsupported,  // none can be had there: nothing is locked, nobody refused
  kNoFile,       // a file's lock: there is no regular file to lock
};

// A byte-range lock of a file (Directories::lock_file).
struct FileLock {
  LockStatus status = LockStatus::kNoFile;
  // Taken: the file locked, as the handle that holds the lock knows it,
  // and that handle, which only unlock_file takes.
  FileIdentity identity;
  HostHandle handle = kNoHostHandle;
};

// A lock call's answer when no lock was taken.
inline FileLock not_taken(LockStatus status) {
  FileLock lock;
  lock.status = status;
  return lock;
}

// Whether a replacement's new file has taken its target's place.
enum class Placement {
  kNotPlaced,  // no: the target is as it was
  kPlaced,     // yes: the new file holds the target's name
  // The host cannot tell: the step that gives the name failed in a way that
  // does not say whether it was done (a network share lost while it was
  // answering).
  kUnknown,
};

// A new file that is to take another's place (LLVM's TempFile): written
// through its handle, it replaces its target only when committed; destroyed
// uncommitted, it is closed and removed, and the target stays as it was.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // The new file's handle, for write, truncate and sync; the replacement
  // closes it.
  virtual HostHandle handle() const = 0;
  // Gives the new file the target's owner, permission bits and access rules
  // now, before the caller syncs it, so that the sync makes them durable
  // with the data. A host whose file system keeps them with the commit's
  // own steps does nothing here. The commit gives them again if the target's
  // have changed since.
  virtual DosError take_target_attributes() { return DosError::kNone; }
  // Puts the new file in place of the target in one atomic step, keeping
  // the target's name and permission bits, and makes the new name durable.
  // The caller syncs the new file's data first (FileSystem::sync), and any
  // file that must be on the disk before the replacement. Once only: the
  // handle is released in every case, and on failure the new file is gone.
  virtual DosError commit() = 0;
  // After a commit that failed: whether the new file took the target's place
  // all the same (a failure once the name is given: the directory's sync),
  // or whether the host cannot tell. A host that does not say leaves the
  // target as it was.
  virtual Placement placement_after_failure() const { return Placement::kNotPlaced; }
};

// Files: open, create, read, write, cut and close.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading only, with no sharing restriction.
  // Anything that is not a regular file (a directory, a device, a pipe) is
  // refused as kAccessDenied before any data is read.
  virtual Result<HostHandle> open_read(const Bytes& path) = 0;
  // Opens a file for writing only; a missing file is created empty under the
  // name as given. An existing file is not shortened.
  virtual Result<HostHandle> open_write(const Bytes& path) = 0;
  // Reads up to n bytes; 0 at the end of the file.
  virtual Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) = 0;
  // Writes n bytes; a count below n means the disk is full.
  virtual Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) = 0;
  // Cuts the file at its current position (DOS: a write of zero bytes).
  virtual DosError truncate(HostHandle h) = 0;
  // Closes the handle; it is released even when an error is reported.
  virtual DosError close(HostHandle h) = 0;

  // Syncs the open file's data to the disk (for a replacement: its new
  // file's), waiting until it is there.
  virtual DosError sync(HostHandle h) = 0;
  // Starts sending the open file's data to the disk, where the host can,
  // without waiting: a sync of it later waits for less. Reports nothing; the
  // sync reports what went wrong.
  virtual void start_sync(HostHandle) {}
  // Syncs the regular file of that name. One that is not there, is no
  // regular file or cannot be synced is an error; a file system that cannot
  // sync a file at all leaves it to the host.
  virtual DosError sync_file(const Bytes& path) = 0;

  // Safe rewrite of an existing or new file: checks that the file may be
  // opened for writing (the same errors as open_write), then opens a new
  // temporary file beside it that never replaces or truncates another file.
  // The replacement must not outlive this FileSystem.
  virtual Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& path) = 0;

  // Reads the whole of a regular file (a link is followed) into `contents`,
  // in place of what it held and in the room it has, and tells which file
  // it is. Anything that is not a regular file is
  // kAccessDenied, as for open_read.
  virtual Result<FileIdentity> read_whole(const Bytes& path, Bytes& contents) = 0;
  // How many entries of the path's directory have the path's last name in
  // any case of its letters: more than one where the directory tells names
  // apart by case. 0 when there is none.
  virtual Result<int> count_names(const Bytes& path) = 0;
  // What the name stands for, a link followed, and whether the name itself
  // is a link: for a refusal that says what is there, and for a file that
  // may be replaced as a name.
  virtual Result<EntryKind> entry_kind(const Bytes& path) = 0;
  // The path's last name as its directory spells it: the one entry that the
  // name stands for in any case of its letters (kFileNotFound when there is
  // none). A host whose names are spelled as given gives the name as given.
  virtual Result<Bytes> name_on_disk(const Bytes& path);
  // The bytes free for this user on the disk that holds the path's
  // directory; an error where the host cannot tell.
  virtual Result<uint64_t> free_space(const Bytes& /*path*/) { return DosError::kInvalidFunction; }
  // The names of the new files of replacements that were let go but could
  // not be removed (a network share that stopped answering), each as it is
  // in its directory, in order: what a run says it left behind.
  virtual std::vector<Bytes> new_files_left() const { return {}; }
};

// Drives and directories. Drive numbers count from 0 for A.
class Directories {
 public:
  virtual ~Directories() = default;

  // The current drive.
  virtual int current_drive() = 0;
  // Makes the drive current if it exists; never fails (read it back).
  virtual void select_drive(int drive) = 0;
  // Whether the drive exists.
  virtual bool drive_exists(int drive) = 0;
  // The drive's current directory below its root, components separated by
  // "\", no drive and no leading "\"; empty at the root.
  virtual Result<Bytes> current_directory(int drive) = 0;
  // Changes the current directory of the drive the path names.
  virtual DosError change_directory(const Bytes& path) = 0;
  // Makes a directory under the name as given.
  virtual DosError make_directory(const Bytes& path) = 0;
  // Takes an exclusive lock on the current drive's current directory,
  // without waiting, held until the process ends (or this object goes) and
  // released by the host if it is killed; no file is left behind. kHeld when
  // another process holds it; kUnsupported where none can be had (nothing is
  // locked then).
  virtual LockStatus lock_current_directory() = 0;
  // Takes an exclusive lock, without waiting, on `length` bytes from
  // `offset` of the regular file that `path` names (in any case of its
  // letters, a link followed), which network file systems take on the
  // server; held like the directory's, until unlock_file, or until the host
  // lets it go just before its own replacement takes the file's name (a
  // share's server refuses to replace a file that is open). kNoFile: no
  // regular file of that name could be opened to lock it.
  virtual FileLock lock_file(const Bytes& path, uint64_t offset, uint64_t length) = 0;
  // Lets go of a lock that lock_file took.
  virtual void unlock_file(const FileLock& lock) = 0;
  // Which file `path` names now (a link followed); none where it names none
  // or the host cannot tell.
  virtual std::optional<FileIdentity> identity_of(const Bytes& path) = 0;
  // Removes from the directory that lock_current_directory locked the
  // regular files (a link is never followed) that are this host's new files
  // beside a file named as one of `targets` (in any case of its letters),
  // once none of their times is more recent than `seconds` ago. Its entries
  // come from the held listing of that directory, and those it removes are
  // taken out of it. Does nothing where no directory is locked.
  virtual void remove_new_files(const std::vector<Bytes>& targets, int seconds) = 0;

  // From now until release_listings, each directory is listed at most once
  // for the look-ups of names in it: which entry a name not spelled as on
  // the disk stands for, how many entries count_names finds, which new files
  // a killed run left (remove_new_files). For one decision made from one
  // listing of the names; the next decision releases the hold. A name
  // spelled as on the disk is still looked up each time. A host that lists
  // nothing for these does nothing.
  virtual void hold_listings() {}
  virtual void release_listings() {}
};

// The directories' listings held for one decision: from its making to its
// end, each directory is listed at most once (Directories::hold_listings).
// Over the host's Directories or the run-time's service of them.
template <typename AnyDirectories>
class ListingsHold {
 public:
  explicit ListingsHold(AnyDirectories& directories) : directories_(directories) {
    directories_.hold_listings();
  }
  ~ListingsHold() { end(); }
  ListingsHold(const ListingsHold&) = delete;
  ListingsHold& operator=(const ListingsHold&) = delete;

  // The decision is made: the next look-up of a name lists afresh.
  void end() { directories_.release_listings(); }

 private:
  AnyDirectories& directories_;
};

// The process environment block.
class Environment {
 public:
  virtual ~Environment() = default;

  // Entries "NAME=value" in their stored order.
  virtual const std::vector<Bytes>& entries() const = 0;
};

// Starting a program and waiting for it.
class Programs {
 public:
  virtual ~Programs() = default;

  // Runs the program that the DOS path names, with the text of the command
  // tail (what follows the program's name, exactly as the program built it:
  // "/C " and the command, or nothing) and the environment block, in the
  // current drive's current directory, and waits until it has ended. The
  // program gets the default handling of the break keys. Its own exit status
  // is not reported; only a failure to start it.
  virtual DosError run_and_wait(const Bytes& path, const Bytes& tail,
                                const std::vector<Bytes>& environment) = 0;
  // What run_and_wait would find before it starts the program, now: kNone
  // where it would try to start it. Starts nothing.
  virtual DosError start_error(const Bytes& /*path*/) { return DosError::kNone; }
};

// The standard handles 0 and 1.
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;

  // Whether standard input is the console (not redirected).
  virtual bool input_is_console() = 0;
  // Whether standard output is the console (not redirected).
  virtual bool output_is_console() = 0;
  // Reads one byte of standard input; false when it is exhausted.
  virtual bool read_input_byte(uint8_t& byte) = 0;
  // Writes bytes to standard output; failures go unnoticed. A redirected
  // output may gather them until flush().
  virtual void write_output(const uint8_t* buf, size_t n) = 0;
  // Writes out what has been gathered. The console calls it where its output
  // must be out: before a key read, before another program runs; the ends of
  // the program call it too.
  virtual void flush() {}
  // A screen update has ended (the console moves its cursor for the next):
  // what has been gathered goes out once it is a line's worth or more.
  virtual void update_ended() {}
};

}  // namespace migra
