// Files and drives held in memory, for fuzz targets that drive the file
// service without touching a disk: one file whose bytes the target sets, on
// drive C:, in its root.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/dos_path.h"
#include "runtime/system.h"

namespace migra::fuzz {

class MemoryFileSystem : public FileSystem {
 public:
  // The bytes of the file, whatever name it is opened by.
  std::string content;
  // Reads deliver at most this many bytes (0: as many as asked), as a host
  // may hand over less than a block.
  size_t read_limit = 0;

  Result<HostHandle> open_read(const Bytes&) override { return open(Mode::kRead); }
  Result<HostHandle> open_write(const Bytes&) override { return open(Mode::kWrite); }
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes&) override {
    return std::unique_ptr<Replacement>(
        std::make_unique<MemoryReplacement>(*this, open(Mode::kReplacement).value()));
  }

  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override {
    Handle& handle = handles_.at(h);
    if (handle.mode != Mode::kRead) return DosError::kAccessDenied;
    if (read_limit > 0) n = std::min(n, read_limit);
    const size_t take =
        handle.position < content.size() ? std::min(n, content.size() - handle.position) : 0;
    std::memcpy(buf, content.data() + handle.position, take);
    handle.position += take;
    return take;
  }
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override {
    Handle& handle = handles_.at(h);
    if (handle.mode == Mode::kRead) return DosError::kAccessDenied;
    std::string& target = handle.mode == Mode::kReplacement ? handle.replacement : content;
    target.replace(handle.position, std::min(n, target.size() - handle.position),
                   reinterpret_cast<const char*>(buf), n);
    handle.position += n;
    return n;
  }
  DosError truncate(HostHandle h) override {
    Handle& handle = handles_.at(h);
    std::string& target = handle.mode == Mode::kReplacement ? handle.replacement : content;
    target.resize(handle.position);
    return DosError::kNone;
  }
  DosError close(HostHandle h) override {
    handles_.erase(h);
    return DosError::kNone;
  }
  DosError sync(HostHandle) override { return DosError::kNone; }
  DosError sync_file(const Bytes&) override { return DosError::kNone; }
  Result<FileIdentity> read_whole(const Bytes&, Bytes& contents) override {
    contents = content;
    return FileIdentity{1, 1};
  }
  Result<int> count_names(const Bytes&) override { return 1; }
  Result<EntryKind> entry_kind(const Bytes&) override { return EntryKind{EntryKind::Type::kFile}; }

  // Handles not closed yet.
  size_t open_handles() const { return handles_.size(); }

 private:
  // New content that becomes the file's when committed.
  class MemoryReplacement : public Replacement {
   public:
    MemoryReplacement(MemoryFileSystem& files, HostHandle h) : files_(files), h_(h) {}
    ~MemoryReplacement() override { files_.handles_.erase(h_); }
    HostHandle handle() const override { return h_; }
    DosError commit() override {
      auto it = files_.handles_.find(h_);
      if (it == files_.handles_.end()) return DosError::kInvalidHandle;
      files_.content = std::move(it->second.replacement);
      files_.handles_.erase(it);
      return DosError::kNone;
    }

   private:
    MemoryFileSystem& files_;
    HostHandle h_;
  };

  enum class Mode { kRead, kWrite, kReplacement };
  struct Handle {
    Mode mode;
    size_t position = 0;
    std::string replacement;
  };

  Result<HostHandle> open(Mode mode) {
    const HostHandle h = next_++;
    handles_[h] = Handle{mode, 0, {}};
    return h;
  }

  std::map<HostHandle, Handle> handles_;
  HostHandle next_ = 3;
};

// Drive C: alone, at its root.
class MemoryDirectories : public Directories {
 public:
  int current_drive() override { return kDriveC; }
  void select_drive(int) override {}
  bool drive_exists(int drive) override { return drive == kDriveC; }
  Result<Bytes> current_directory(int drive) override {
    if (drive != kDriveC) return DosError::kInvalidDrive;
    return Bytes();
  }
  DosError change_directory(const Bytes&) override { return DosError::kPathNotFound; }
  DosError make_directory(const Bytes&) override { return DosError::kAccessDenied; }
  // No locks: nothing is locked, nobody refused, nothing to remove.
  LockStatus lock_current_directory() override { return LockStatus::kUnsupported; }
  FileLock lock_file(const Bytes&, uint64_t, uint64_t) override {
    return not_taken(LockStatus::kUnsupported);
  }
  void unlock_file(const FileLock&) override {}
  std::optional<FileIdentity> identity_of(const Bytes&) override { return std::nullopt; }
  void remove_new_files(const std::vector<Bytes>&, int) override {}
};

}  // namespace migra::fuzz
