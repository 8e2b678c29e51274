// Files on Windows: opening by DOS name, plain transfers, and the safe
// replacement of a file through a new file beside it.
#pragma once

#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "platform/windows/drives.h"
#include "runtime/system.h"

namespace migra::windows {

class WindowsFileSystem : public FileSystem {
 public:
  // Names are read through `drives`, which must outlive this object.
  explicit WindowsFileSystem(const DriveTable& drives) : drives_(drives) {}
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  // A device (NUL, CON, a serial port) or a pipe is refused as access
  // denied, before anything is read.
  Result<HostHandle> open_read(const Bytes& path) override;
  Result<HostHandle> open_write(const Bytes& path) override;
  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override;
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override;
  DosError truncate(HostHandle h) override;
  DosError close(HostHandle h) override;

  // A target that exists must be a file on a disk that may be opened for
  // writing: a read-only file, a directory, a device or a file another
  // program holds is refused with the errors of open_write. The new file is
  // ".<NAME>.migra-XXXXXXXX" in the target's directory, created new, noted
  // for the console control handler.
  //
  // Its commit moves the new file over the target in one step
  // (MoveFileExW, replacing and writing through), under the target's name
  // as it is spelled on disk, with its attributes and its access rules
  // (DACL); a new target gets the name as given. A target that has become
  // read-only meanwhile is refused, as the move would replace it.
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& path) override;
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
  Result<Bytes> name_on_disk(const Bytes& path) override;
  Result<uint64_t> free_space(const Bytes& path) override;
  // A new file whose removal failed otherwise than by being gone already.
  std::vector<Bytes> new_files_left() const override { return left_; }

  // Called with the target's path just before a commit moves the new file
  // over it: the host lets go of its own lock on the target there
  // (WindowsDirectories::release_file_locks).
  void set_before_replacing(std::function<void(const std::wstring&)> call) {
    before_replacing_ = std::move(call);
  }

 private:
  // The Replacement of this host (windows_files.cc).
  class WindowsReplacement;

  const DriveTable& drives_;
  std::function<void(const std::wstring&)> before_replacing_;
  std::vector<Bytes> left_;  // new files let go that could not be removed
};

}  // namespace migra::windows
