// The page's files: one drive C: held in memory, with the folders and files
// the page puts there (the picked data file) and those the run makes (the
// backup, the converted file). Nothing reaches the computer's disk; the page
// offers the files for saving after the run.
//
// Names are looked up without regard to the case of their ASCII letters and
// kept as they were first given, as on a DOS disk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/system.h"

namespace migra::web {

// A folder of the computer that the user let the page reach (the data folder
// way): its files by name, each read and written whole. A write takes the
// file's place in one step (the browser writes a new file and swaps it in).
class FolderBacking {
 public:
  virtual ~FolderBacking() = default;
  // The file of that name in any case of its letters: its name as the folder
  // spells it and its bytes; nullopt where there is none. kReadFault where
  // the folder could not be read.
  virtual Result<std::optional<std::pair<Bytes, Bytes>>> read(const Bytes& name) = 0;
  // Makes or replaces the file of that name with the bytes.
  virtual DosError write(const Bytes& name, const Bytes& data) = 0;
};

// The drive's folders and files, shared by the file system, the directories
// and the page's COPY.
class MemoryVolume {
 public:
  MemoryVolume();

  // From now on the files of the folder `components` (below the root) are
  // those of `backing`: each look-up reads the file again from there, and
  // each file placed there is written there before it counts as placed.
  // nullptr: the volume's own again.
  void back_folder(const std::vector<Bytes>& components, FolderBacking* backing);

  // What a name stands for.
  struct Entry {
    Bytes name;  // the last name as spelled when it was made
    bool directory = false;
    std::shared_ptr<Bytes> data;  // a file's bytes; open handles share them
    uint64_t index = 0;           // which file it is (FileIdentity::index)
  };

  // A DOS path resolved against the current directory of drive C:.
  struct Resolved {
    bool valid = false;             // drive C:, and every folder on the way there
    std::vector<Bytes> components;  // the names as given ("." and ".." applied)
    Bytes key;                      // the folded full path, the entries' key
    Bytes parent_key;               // the folded path of the folder it is in
    bool at_root = false;           // the path names the root itself
  };
  Resolved resolve(const Bytes& path) const;

  // The entry of a resolved path; nullptr where there is none (the root is a
  // folder without an entry).
  Entry* find(const Resolved& path);
  bool is_directory(const Bytes& key) const;

  // Puts a file of that content at the full path (components below the
  // root), making the folders on the way; replaces a file of that name.
  void put_file(const std::vector<Bytes>& components, Bytes content);
  // Makes a folder whose parent exists; false where the name is taken.
  bool make_directory(const Resolved& path);
  // Makes or replaces a file of the resolved path with `data` as its bytes;
  // a file already there keeps its spelling. In a backed folder, the error
  // of the write there (nothing placed then).
  DosError place_file(const Resolved& path, std::shared_ptr<Bytes> data);
  // Whether the path's file is in the backed folder.
  bool backed(const Resolved& path) const;
  // The bytes of the file at the full path, when there is one.
  std::optional<Bytes> file_content(const std::vector<Bytes>& components) const;
  // The name of the file at the full path as spelled when it was made, when
  // there is one.
  std::optional<Bytes> file_name(const std::vector<Bytes>& components) const;
  // Every file and folder away.
  void clear();

  // The current directory of drive C:, as spelled.
  const std::vector<Bytes>& current() const { return current_; }
  void set_current(std::vector<Bytes> components) { current_ = std::move(components); }

  uint64_t next_index() { return ++last_index_; }

 private:
  // Reads the entry of a file of the backed folder again from the folder.
  void refresh(const Resolved& path);

  std::map<Bytes, Entry> entries_;
  std::vector<Bytes> current_;
  uint64_t last_index_ = 0;
  FolderBacking* backing_ = nullptr;
  Bytes backed_key_;
};

// The file system over the volume.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(MemoryVolume& volume) : volume_(volume) {}

  Result<HostHandle> open_read(const Bytes& path) override;
  Result<HostHandle> open_write(const Bytes& path) override;
  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override;
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override;
  DosError truncate(HostHandle h) override;
  DosError close(HostHandle h) override;
  DosError sync(HostHandle h) override;
  DosError sync_file(const Bytes& path) override;
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& path) override;
  Result<FileIdentity> read_whole(const Bytes& path, Bytes& contents) override;
  Result<int> count_names(const Bytes& path) override;
  Result<EntryKind> entry_kind(const Bytes& path) override;
  Result<Bytes> name_on_disk(const Bytes& path) override;

  // Opens a new handle on `data`, for reading or for writing.
  HostHandle open_handle(std::shared_ptr<Bytes> data, bool writable);
  // Handles not closed yet.
  size_t open_handles() const { return handles_.size(); }

 private:
  struct OpenFile {
    std::shared_ptr<Bytes> data;
    bool writable = false;
    size_t position = 0;
    // A file of the backed folder opened for writing: written there whole
    // when closed.
    std::optional<MemoryVolume::Resolved> write_back;
  };
  OpenFile* handle(HostHandle h);
  // Checks that a file of the path may be written: kNone, or the error that
  // open_write reports.
  DosError writable(const MemoryVolume::Resolved& path);

  MemoryVolume& volume_;
  std::map<HostHandle, OpenFile> handles_;
  HostHandle next_handle_ = 5;
};

// Drive C: alone, over the volume. The locks lock nothing (kUnsupported): no
// other program reaches the volume's own files, and a page has no way to
// lock a folder of the computer (the data folder way), where the run's own
// looks again before it replaces a file are what stands against another
// program's change. No run leaves new files of its own on the volume.
class MemoryDirectories : public Directories {
 public:
  explicit MemoryDirectories(MemoryVolume& volume) : volume_(volume) {}

  int current_drive() override;
  void select_drive(int drive) override;
  bool drive_exists(int drive) override;
  Result<Bytes> current_directory(int drive) override;
  DosError change_directory(const Bytes& path) override;
  DosError make_directory(const Bytes& path) override;
  // No lock can be had: nothing is locked, and nobody is refused.
  LockStatus lock_current_directory() override { return LockStatus::kUnsupported; }
  FileLock lock_file(const Bytes& /*path*/, uint64_t /*offset*/, uint64_t /*length*/) override {
    return not_taken(LockStatus::kUnsupported);
  }
  void unlock_file(const FileLock& /*lock*/) override {}
  // The identity read_whole tells for the file.
  std::optional<FileIdentity> identity_of(const Bytes& path) override;
  // A replacement's new bytes are never a file of their own, so no run
  // leaves any.
  void remove_new_files(const std::vector<Bytes>& /*targets*/, int /*seconds*/) override {}

 private:
  MemoryVolume& volume_;
};

}  // namespace migra::web
