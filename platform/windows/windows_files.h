// Files on Windows: opening by DOS name, plain transfers, and the safe
// replacement of a file through a new file beside it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/windows/drives.h"
#include "runtime/system.h"

namespace migra::windows {

class WindowsFileSystem : public FileSystem {
 public:
  // Names are read through `drives`, which must outlive this object.
  explicit WindowsFileSystem(const DriveTable& drives) : drives_(drives) {}
  // Discards every replacement still open.
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  // A device (NUL, CON, a serial port) or a pipe is refused as access
  // denied, before anything is read.
  Result<HostHandle> open_read(const Bytes& path) override;
  Result<HostHandle> open_write(const Bytes& path) override;
  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override;
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override;
  DosError truncate(HostHandle h) override;
  // Closing a replacement's handle discards the replacement.
  DosError close(HostHandle h) override;

  // A target that exists must be a file on a disk that may be opened for
  // writing: a read-only file, a directory, a device or a file another
  // program holds is refused with the errors of open_write. The new file is
  // ".<NAME>.migra-XXXXXXXX" in the target's directory, created new, noted
  // for the console control handler.
  Result<HostHandle> open_replacement(const Bytes& path) override;
  // Moves the new file over the target in one step
  // (MoveFileExW, replacing and writing through), under the target's name
  // as it is spelled on disk, with its attributes and its access rules
  // (DACL); a new target gets the name as given. A target that has become
  // read-only meanwhile is refused, as the move would replace it.
  DosError commit_replacement(HostHandle h) override;
  void discard_replacement(HostHandle h) override;
  // FlushFileBuffers.
  DosError sync(HostHandle h) override;
  // The file is found by its DOS name, opened for writing (which a flush
  // needs) and flushed; a device is refused as access denied.
  DosError sync_file(const Bytes& path) override;
  // The file is opened as open_read opens it.
  Result<FileIdentity> read_whole(const Bytes& path, Bytes& contents) override;
  // Entries whose long names match, ignoring case as the system does.
  Result<int> count_names(const Bytes& path) override;
  Result<EntryKind> entry_kind(const Bytes& path) override;

  // Called with the target's path just before a commit moves the new file
  // over it: the host lets go of its own lock on the target there
  // (WindowsDirectories::release_file_locks).
  void set_before_replacing(std::function<void(const std::wstring&)> call) {
    before_replacing_ = std::move(call);
  }

 private:
  struct Replacement {
    std::wstring temp;    // the new file
    std::wstring target;  // the file it replaces
    int slot = -1;        // its slot among the pending files
  };

  // Closes the new file (when asked), removes it and forgets the replacement.
  void drop(std::map<HostHandle, Replacement>::iterator it, bool close_handle);

  const DriveTable& drives_;
  std::map<HostHandle, Replacement> replacements_;
  std::function<void(const std::wstring&)> before_replacing_;
};

}  // namespace migra::windows
