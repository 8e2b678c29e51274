/*
 * Keeps drive C: as a map from case-folded full paths to entries and answers file and directory
 * calls from it. A call resolves its DOS path to a key, then looks up the entry; for a file
 * directly in the backed folder the look-up first reads it again from there. Handles and entries
 * share a file's bytes, so a handle keeps the old bytes when its file's entry is replaced. New
 * bytes reach the backed folder through place_file: when open_write creates a file, when its
 * handle closes, and when a replacement commits.
 */
#include "platform/web/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/dos_path.h"

namespace migra::web {

namespace {

// Joins the first `count` names: {"Kivota", "a.dat"} gives "KIVOTA\A.DAT" for 2, the parent's key
// "KIVOTA" for 1, and for 0 the empty key, which stands for the root.
Bytes key_of(const std::vector<Bytes>& components, size_t count) {
  Bytes key;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '\\';
    key += fold_upper(components[i]);
  }
  return key;
}

// A replacement's new bytes, which take the target's place when committed.
class MemoryReplacement : public Replacement {
 public:
  // The handle writes to a new buffer that no entry holds, so the target stays as it is until
  // commit.
  MemoryReplacement(MemoryVolume& volume, MemoryFileSystem& files, MemoryVolume::Resolved target)
      : volume_(volume),
        files_(files),
        target_(std::move(target)),
        data_(std::make_shared<Bytes>()),
        handle_(files_.open_handle(data_, true)) {}
  ~MemoryReplacement() override {
    // A replacement's own handle writes nowhere when closed.
    if (handle_ != kNoHostHandle) (void)files_.close(handle_);
  }
  HostHandle handle() const override { return handle_; }
  // data_ keeps the bytes alive once the handle is closed. Clearing handle_ stops the destructor
  // from closing it again, also when the commit fails.
  DosError commit() override {
    (void)files_.close(handle_);
    handle_ = kNoHostHandle;
    // The folder may have gone, or a folder taken the name, since the open.
    const MemoryVolume::Entry* there = volume_.find(target_);
    // target_.valid still tells of the time of the open, so the parent is looked up anew by its
    // key.
    if (!volume_.is_directory(target_.parent_key) || (there != nullptr && there->directory)) {
      return DosError::kAccessDenied;
    }
    return volume_.place_file(target_, data_);
  }

 private:
  // Both must outlive the replacement: its destructor may still close the handle.
  MemoryVolume& volume_;
  MemoryFileSystem& files_;
  MemoryVolume::Resolved target_;
  std::shared_ptr<Bytes> data_;
  HostHandle handle_;
};

}  // namespace

MemoryVolume::MemoryVolume() = default;

// `valid` stays false on each early return. With KIVOTA as the current directory, "kivota.dat"
// gets the key "KIVOTA\KIVOTA.DAT" and the parent key "KIVOTA".
MemoryVolume::Resolved MemoryVolume::resolve(const Bytes& path) const {
  Resolved resolved;
  const DosPath parsed = parse_dos_path(path);
  if (parsed.drive && *parsed.drive != kDriveC) return resolved;
  resolved.components =
      apply_components(parsed.absolute ? std::vector<Bytes>{} : current_, parsed.components);
  const size_t n = resolved.components.size();
  resolved.at_root = n == 0;
  resolved.key = key_of(resolved.components, n);
  // n is unsigned, so n - 1 would wrap around for the root.
  resolved.parent_key = n == 0 ? Bytes{} : key_of(resolved.components, n - 1);
  // Every folder on the way must be there.
  for (size_t i = 1; i < n; ++i) {
    // For A\B\C this checks A and A\B. The last name is left to the caller, since a file about to
    // be made has no entry yet.
    if (!is_directory(key_of(resolved.components, i))) return resolved;
  }
  resolved.valid = true;
  return resolved;
}

// Reads nothing yet: files show up as they are looked up. The backing is not owned and must live
// until another call replaces it.
void MemoryVolume::back_folder(const std::vector<Bytes>& components, FolderBacking* backing) {
  backing_ = backing;
  backed_key_ = key_of(components, components.size());
}

// Files directly in the folder count, those in its subfolders do not: KIVOTA\SUB\X has the parent
// key KIVOTA\SUB.
bool MemoryVolume::backed(const Resolved& path) const {
  return backing_ != nullptr && path.valid && !path.at_root && path.parent_key == backed_key_;
}

// Call it for a backed path only: it uses backing_ and the last component unchecked.
void MemoryVolume::refresh(const Resolved& path) {
  Result<std::optional<std::pair<Bytes, Bytes>>> read = backing_->read(path.components.back());
  auto it = entries_.find(path.key);
  // A folder that cannot be read shows no file: nothing read from it
  // earlier stands in for what it holds now.
  if (!read.ok() || !read.value()) {
    if (it != entries_.end() && !it->second.directory) entries_.erase(it);
    return;
  }
  auto& [name, bytes] = *read.value();
  // An unchanged file keeps its entry and so its index; otherwise each look-up would make it seem
  // another file to those who compare identities.
  if (it != entries_.end() && !it->second.directory && it->second.name == name &&
      *it->second.data == bytes) {
    return;
  }
  // The entry gets a new buffer instead of new contents in the old one, so handles already open go
  // on reading what they opened.
  entries_[path.key] = Entry{name, false, std::make_shared<Bytes>(std::move(bytes)), next_index()};
}

// The pointer leads into the map. Adding other entries leaves it good, but looking the same backed
// file up again may erase its entry, and clear() erases them all.
MemoryVolume::Entry* MemoryVolume::find(const Resolved& path) {
  if (!path.valid || path.at_root) return nullptr;
  if (backed(path)) refresh(path);
  auto it = entries_.find(path.key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool MemoryVolume::is_directory(const Bytes& key) const {
  if (key.empty()) return true;
  auto it = entries_.find(key);
  return it != entries_.end() && it->second.directory;
}

// Needs at least one component. For {"KIVOTA", "KIVOTA.DAT"} the loop makes the folder KIVOTA,
// then the file goes in. This changes the map alone and writes nothing to a backing.
void MemoryVolume::put_file(const std::vector<Bytes>& components, Bytes content) {
  for (size_t i = 1; i < components.size(); ++i) {
    const Bytes key = key_of(components, i);
    if (!is_directory(key)) {
      entries_[key] = Entry{components[i - 1], true, nullptr, next_index()};
    }
  }
  entries_[key_of(components, components.size())] =
      Entry{components.back(), false, std::make_shared<Bytes>(std::move(content)), next_index()};
}

bool MemoryVolume::make_directory(const Resolved& path) {
  if (!path.valid || path.at_root || entries_.count(path.key) != 0) return false;
  entries_[path.key] = Entry{path.components.back(), true, nullptr, next_index()};
  return true;
}

// The caller has checked the path and its parent. The write to the backing comes before the map
// changes, so on an error the old entry stands.
DosError MemoryVolume::place_file(const Resolved& path, std::shared_ptr<Bytes> data) {
  auto it = entries_.find(path.key);
  const Bytes name = it != entries_.end() ? it->second.name : path.components.back();
  if (backed(path)) {
    if (const DosError error = backing_->write(name, *data); error != DosError::kNone) {
      return error;
    }
  }
  // The pointer is stored without a copy, so a handle that shares these bytes goes on writing into
  // the placed file. Each placement gets a new index, even under the same name.
  entries_[path.key] = Entry{name, false, std::move(data), next_index()};
  return DosError::kNone;
}

// Looks in the map without reading a backed folder again, so it gives what the last look-up or
// placement left there.
std::optional<Bytes> MemoryVolume::file_content(const std::vector<Bytes>& components) const {
  auto it = entries_.find(key_of(components, components.size()));
  if (it == entries_.end() || it->second.directory) return std::nullopt;
  return *it->second.data;
}

std::optional<Bytes> MemoryVolume::file_name(const std::vector<Bytes>& components) const {
  auto it = entries_.find(key_of(components, components.size()));
  if (it == entries_.end() || it->second.directory) return std::nullopt;
  return it->second.name;
}

// last_index_ runs on, so a new file does not get the identity of one cleared away. The backing
// stays set, too.
void MemoryVolume::clear() {
  entries_.clear();
  current_.clear();
}

// Numbers count up and are not reused, so a closed handle stays invalid.
HostHandle MemoryFileSystem::open_handle(std::shared_ptr<Bytes> data, bool writable) {
  const HostHandle h = next_handle_++;
  handles_[h] = OpenFile{std::move(data), writable, 0, std::nullopt};
  return h;
}

MemoryFileSystem::OpenFile* MemoryFileSystem::handle(HostHandle h) {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

Result<HostHandle> MemoryFileSystem::open_read(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  MemoryVolume::Entry* entry = volume_.find(resolved);
  // The root has no entry, so it is tested before a missing entry is reported as kFileNotFound.
  if (resolved.at_root || (entry != nullptr && entry->directory)) return DosError::kAccessDenied;
  if (entry == nullptr) return DosError::kFileNotFound;
  return open_handle(entry->data, false);
}

// A missing entry passes, since the file can then be made.
DosError MemoryFileSystem::writable(const MemoryVolume::Resolved& path) {
  if (!path.valid) return DosError::kPathNotFound;
  if (path.at_root) return DosError::kAccessDenied;
  MemoryVolume::Entry* entry = volume_.find(path);
  if (entry != nullptr && entry->directory) return DosError::kAccessDenied;
  return DosError::kNone;
}

Result<HostHandle> MemoryFileSystem::open_write(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (const DosError error = writable(resolved); error != DosError::kNone) return error;
  MemoryVolume::Entry* entry = volume_.find(resolved);
  // A missing file is made at once, in a backed folder too, so a refusal there shows at the open.
  // The second look-up fetches the new entry and, in a backed folder, can fail again.
  if (entry == nullptr) {
    if (const DosError error = volume_.place_file(resolved, std::make_shared<Bytes>());
        error != DosError::kNone) {
      return error;
    }
    entry = volume_.find(resolved);
    if (entry == nullptr) return DosError::kWriteFault;
  }
  // A file of a backed folder is written there whole when it is closed.
  const HostHandle h = open_handle(std::make_shared<Bytes>(*entry->data), true);
  // A backed file keeps the private copy, so its writes stay unseen until the close. A file of the
  // volume's own switches to the shared bytes, and its writes show at once. Old contents remain in
  // both cases until overwritten or truncated.
  if (volume_.backed(resolved)) {
    handles_[h].write_back = resolved;
  } else {
    handles_[h].data = entry->data;
  }
  return h;
}

Result<size_t> MemoryFileSystem::read(HostHandle h, uint8_t* buf, size_t n) {
  OpenFile* file = handle(h);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (file->writable) return DosError::kAccessDenied;
  const Bytes& data = *file->data;
  // With 10 bytes and the position at 8, a read of 5 takes 2 and the next takes 0. The comparison
  // also keeps the subtraction from wrapping when another handle has shortened the shared bytes.
  const size_t take = file->position < data.size() ? std::min(n, data.size() - file->position) : 0;
  if (take > 0) std::memcpy(buf, data.data() + file->position, take);
  file->position += take;
  return take;
}

Result<size_t> MemoryFileSystem::write(HostHandle h, const uint8_t* buf, size_t n) {
  OpenFile* file = handle(h);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (!file->writable) return DosError::kAccessDenied;
  Bytes& data = *file->data;
  // Another handle may have cut the shared bytes below this position. The gap is filled with
  // zeros, as replace() throws when it starts past the end.
  if (data.size() < file->position) data.resize(file->position, '\0');
  // Overwrites what is there and appends the rest: with 10 bytes, position 8 and n of 5, two bytes
  // are replaced and the size becomes 13.
  data.replace(file->position, std::min(n, data.size() - file->position),
               reinterpret_cast<const char*>(buf), n);
  file->position += n;
  return n;
}

// The end moves to the handle's position: right after an open this empties the file, after writing
// 3 bytes it leaves 3.
DosError MemoryFileSystem::truncate(HostHandle h) {
  OpenFile* file = handle(h);
  if (file == nullptr) return DosError::kInvalidHandle;
  if (!file->writable) return DosError::kAccessDenied;
  file->data->resize(file->position, '\0');
  return DosError::kNone;
}

DosError MemoryFileSystem::close(HostHandle h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return DosError::kInvalidHandle;
  // The handle is gone before the write to the folder, so it is closed even when that write fails;
  // the error is the caller's sole word of it.
  const OpenFile file = std::move(it->second);
  handles_.erase(it);
  if (file.write_back) return volume_.place_file(*file.write_back, file.data);
  return DosError::kNone;
}

// Checks the handle and nothing more; a backed file's bytes go to the folder at the close.
DosError MemoryFileSystem::sync(HostHandle h) {
  return handle(h) == nullptr ? DosError::kInvalidHandle : DosError::kNone;
}

DosError MemoryFileSystem::sync_file(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  MemoryVolume::Entry* entry = volume_.find(resolved);
  if (entry == nullptr) return DosError::kFileNotFound;
  return entry->directory ? DosError::kAccessDenied : DosError::kNone;
}

// Neither makes nor changes the target. The checks here report early, and commit repeats those
// that may have changed.
Result<std::unique_ptr<Replacement>> MemoryFileSystem::open_replacement(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (const DosError error = writable(resolved); error != DosError::kNone) return error;
  return std::unique_ptr<Replacement>(
      std::make_unique<MemoryReplacement>(volume_, *this, resolved));
}

Result<FileIdentity> MemoryFileSystem::read_whole(const Bytes& path, Bytes& contents) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  MemoryVolume::Entry* entry = volume_.find(resolved);
  if (resolved.at_root || (entry != nullptr && entry->directory)) return DosError::kAccessDenied;
  if (entry == nullptr) return DosError::kFileNotFound;
  contents.assign(*entry->data);
  // identity_of builds the same pair, so the two can be compared to tell whether a file was
  // replaced in between.
  return FileIdentity{1, entry->index};
}

// A key holds at most one entry, so the count is 0 or 1; the root, having no entry, counts 0.
Result<int> MemoryFileSystem::count_names(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  return volume_.find(resolved) != nullptr ? 1 : 0;
}

Result<EntryKind> MemoryFileSystem::entry_kind(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  if (resolved.at_root) return EntryKind{EntryKind::Type::kDirectory, false, 1};
  MemoryVolume::Entry* entry = volume_.find(resolved);
  // A missing name is no error here: the default EntryKind answers for it.
  if (entry == nullptr) return EntryKind{};
  return EntryKind{entry->directory ? EntryKind::Type::kDirectory : EntryKind::Type::kFile, false,
                   1};
}

Result<Bytes> MemoryFileSystem::name_on_disk(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  MemoryVolume::Entry* entry = volume_.find(resolved);
  if (entry == nullptr) return DosError::kFileNotFound;
  return entry->name;
}

std::optional<FileIdentity> MemoryDirectories::identity_of(const Bytes& path) {
  // An invalid path needs no test of its own, as find gives nullptr for it.
  const MemoryVolume::Entry* entry = volume_.find(volume_.resolve(path));
  if (entry == nullptr || entry->directory) return std::nullopt;
  return FileIdentity{1, entry->index};
}

int MemoryDirectories::current_drive() { return kDriveC; }

void MemoryDirectories::select_drive(int) {}

bool MemoryDirectories::drive_exists(int drive) { return drive == kDriveC; }

// Gives the path without drive or leading backslash, "KIVOTA\SUB" for example, and an empty one at
// the root.
Result<Bytes> MemoryDirectories::current_directory(int drive) {
  if (drive != kDriveC) return DosError::kInvalidDrive;
  Bytes out;
  for (const Bytes& name : volume_.current()) {
    if (!out.empty()) out += '\\';
    out += name;
  }
  return out;
}

DosError MemoryDirectories::change_directory(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  if (resolved.at_root) {
    volume_.set_current({});
    return DosError::kNone;
  }
  MemoryVolume::Entry* entry = volume_.find(resolved);
  if (entry == nullptr || !entry->directory) return DosError::kPathNotFound;
  // The names as the folders spell them, as a DOS prompt shows them.
  std::vector<Bytes> spelled;
  std::vector<Bytes> walked;
  for (const Bytes& name : resolved.components) {
    walked.push_back(name);
    Bytes joined;
    for (const Bytes& w : walked) joined += (joined.empty() ? "" : "\\") + w;
    // The drive and the leading backslash make the path absolute, so the current directory is not
    // put in front of it. For kivota\sub the steps are C:\kivota, then C:\kivota\sub.
    MemoryVolume::Resolved step = volume_.resolve("C:\\" + joined);
    MemoryVolume::Entry* folder = volume_.find(step);
    spelled.push_back(folder != nullptr ? folder->name : name);
  }
  volume_.set_current(std::move(spelled));
  return DosError::kNone;
}

DosError MemoryDirectories::make_directory(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  // The root and a name already taken both end as kAccessDenied.
  return volume_.make_directory(resolved) ? DosError::kNone : DosError::kAccessDenied;
}

}  // namespace migra::web
