#include "runtime/files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "runtime/dos_path.h"
#include "runtime/errors.h"

namespace migra {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndOfData = 0x1A;
constexpr size_t kPieceSize = 255;
constexpr uint8_t kLineEnd[2] = {kCr, kLf};

bool valid_number(int16_t number) { return number >= 1 && number <= 255; }

// The first CR, NUL or end-of-data byte in [from, end), and LF where it
// ends a line too, or `end`: each is looked for with memchr, within what is
// left before the nearest found so far.
const uint8_t* first_of_line_breakers(const uint8_t* from, const uint8_t* end, bool lf_ends_lines) {
  const uint8_t* stop = end;
  for (const uint8_t b : {kCr, uint8_t{0}, kEndOfData, kLf}) {
    if (b == kLf && !lf_ends_lines) break;
    if (const void* at = std::memchr(from, b, static_cast<size_t>(stop - from))) {
      stop = static_cast<const uint8_t*>(at);
    }
  }
  return stop;
}

}  // namespace

struct FileService::OpenFile {
  int16_t number = 0;
  FileMode mode = FileMode::kRead;
  Bytes path;  // drive, colon, directory and name in capitals
  HostHandle handle = kNoHostHandle;
  std::unique_ptr<Replacement> replacement;  // kReplace: the new file, discarded unless committed
  uint8_t buffer[kBufferSize];
  size_t fill = 0;                // valid bytes in the buffer (read mode)
  size_t position = 0;            // next byte to take or to place
  bool data_remains = true;       // read mode
  bool cut_pending = true;        // write modes
  Bytes* copy_to = nullptr;       // where the bytes read are copied too, if anywhere
  const Bytes* memory = nullptr;  // the bytes read, for a file of bytes in memory
  size_t memory_at = 0;           // the next of them to take
  std::vector<Bytes> sync_first;  // kReplace: names synced after the new file, before the commit
  bool synced = false;            // kReplace: the new file and sync_first are synced
};

FileService::FileService(FileSystem& files, Directories& directories, Strings& strings,
                         bool lf_ends_lines)
    : files_(files), directories_(directories), strings_(strings), lf_ends_lines_(lf_ends_lines) {}

FileService::~FileService() {
  // A service torn down with files still open (only on an abnormal path) lets
  // no replacing file take effect and writes nothing further.
  for (int16_t number = 1; number <= 255; ++number) {
    if (is_open(number)) release(number);
  }
}

bool FileService::is_open(int16_t number) const {
  return valid_number(number) && open_[static_cast<size_t>(number)] != nullptr;
}

FileService::OpenFile& FileService::file_for(int16_t number) {
  if (!is_open(number)) raise_error(err::kBadFileNameOrNumber);
  return *open_[static_cast<size_t>(number)];
}

Bytes FileService::full_path(const Text& name) {
  DosPath path = parse_dos_path(name.bytes());
  const int drive = path.drive.value_or(directories_.current_drive());
  if (!directories_.drive_exists(drive)) raise_error(err::kDeviceUnavailable);
  std::vector<Bytes> base;
  if (!path.absolute) {
    Result<Bytes> current = directories_.current_directory(drive);
    if (!current.ok()) raise_error(error_number(current.error(), HostCall::kCurrentDirectory));
    base = parse_dos_path(current.value()).components;
  }
  Bytes full;
  full += static_cast<char>('A' + drive);
  full += ":\\";
  full += join_components(apply_components(std::move(base), path.components));
  return fold_upper(full);
}

void FileService::open_file(const Text& name, int16_t number, FileMode mode) {
  if (!valid_number(number)) raise_error(err::kBadFileNameOrNumber);
  Bytes path = full_path(name);
  if (is_open(number)) raise_error(err::kFileAlreadyOpen);
  for (const auto& f : open_) {
    if (!f || f->path != path) continue;
    if (mode != FileMode::kRead || f->mode != FileMode::kRead) {
      raise_error(err::kFileAlreadyOpen);
    }
  }
  std::unique_ptr<OpenFile> record(new (std::nothrow) OpenFile);
  if (!record) raise_error(err::kOutOfMemory);

  const HostCall call =
      mode == FileMode::kRead ? HostCall::kOpenForReading : HostCall::kOpenForWriting;
  if (mode == FileMode::kReplace) {
    Result<std::unique_ptr<Replacement>> opened = files_.open_replacement(name.bytes());
    if (!opened.ok()) raise_error(error_number(opened.error(), call));
    record->replacement = std::move(opened.value());
    record->handle = record->replacement->handle();
  } else {
    Result<HostHandle> opened =
        mode == FileMode::kRead ? files_.open_read(name.bytes()) : files_.open_write(name.bytes());
    if (!opened.ok()) raise_error(error_number(opened.error(), call));
    record->handle = opened.value();
  }
  record->number = number;
  record->mode = mode;
  record->path = std::move(path);
  open_[static_cast<size_t>(number)] = std::move(record);
}

void FileService::open_bytes(const Bytes& bytes, int16_t number) {
  if (!valid_number(number)) raise_error(err::kBadFileNameOrNumber);
  if (is_open(number)) raise_error(err::kFileAlreadyOpen);
  std::unique_ptr<OpenFile> record(new (std::nothrow) OpenFile);
  if (!record) raise_error(err::kOutOfMemory);
  record->number = number;
  record->memory = &bytes;
  open_[static_cast<size_t>(number)] = std::move(record);
}

void FileService::raise_transfer_error(DosError error) {
  raise_error(error_number(error, HostCall::kTransfer));
}

bool FileService::fill_buffer(OpenFile& f) {
  if (f.memory) {
    f.fill = std::min(kBufferSize, f.memory->size() - f.memory_at);
    std::memcpy(f.buffer, f.memory->data() + f.memory_at, f.fill);
    f.memory_at += f.fill;
  } else {
    Result<size_t> got = files_.read(f.handle, f.buffer, kBufferSize);
    if (!got.ok()) raise_transfer_error(got.error());
    f.fill = got.value();
  }
  f.position = 0;
  if (f.copy_to) f.copy_to->append(reinterpret_cast<const char*>(f.buffer), f.fill);
  if (f.fill == 0) f.data_remains = false;
  return f.fill > 0;
}

bool FileService::read_byte(OpenFile& f, uint8_t& byte) {
  if (!f.data_remains) return false;
  if (f.position == f.fill && !fill_buffer(f)) return false;
  if (f.buffer[f.position] == kEndOfData) {
    f.data_remains = false;
    return false;
  }
  byte = f.buffer[f.position++];
  return true;
}

int16_t FileService::end_of_file(int16_t number) {
  OpenFile& f = file_for(number);
  if (f.mode != FileMode::kRead) raise_error(err::kBadFileMode);
  uint8_t byte;
  if (!read_byte(f, byte)) return -1;
  --f.position;
  return 0;
}

void FileService::read_line(int16_t number, TextVariable& target) {
  OpenFile& f = line_to_read(number);
  // The line is gathered in pieces of 255 bytes, each full piece joined to the
  // text built so far: the joined text is held in the temporary space, and
  // the one before it given back, as `line = join(line, piece)` does. The
  // bytes themselves are collected once, in `collected_`.
  Room line(strings_.temporary, 0);
  collect_line(f, &line);
  store_collected(target, collected_);
}

const Bytes& FileService::skim_line(int16_t number) {
  collect_line(line_to_read(number), nullptr);
  return collected_;
}

FileService::OpenFile& FileService::line_to_read(int16_t number) {
  OpenFile& f = file_for(number);
  if (f.mode != FileMode::kRead) raise_error(err::kInputPastEndOfFile);
  uint8_t first;
  if (!read_byte(f, first)) raise_error(err::kInputPastEndOfFile);
  --f.position;  // taken again by collect_line, with the bytes after it
  return f;
}

void FileService::collect_line(OpenFile& f, Room* line) {
  collected_.clear();
  size_t in_piece = 0;
  size_t length = 0;  // of the line so far, pieces and the piece in hand
  auto add_piece = [&] {
    if (line) line->grow_to(length);
    in_piece = 0;
  };
  // Bytes of text go into the piece; one that would make a line read into a
  // text 32,767 characters long is taken and refused. A skim makes no text:
  // its line may be as long as the file.
  const size_t longest =
      line ? static_cast<size_t>(Text::kMaxLength) - 1 : std::numeric_limits<size_t>::max();
  auto add_text = [&](const uint8_t* bytes, size_t n) {
    while (n > 0) {
      if (length == longest) {
        ++f.position;
        raise_error(err::kIllegalFunctionCall);
      }
      const size_t take = std::min(n, std::min(kPieceSize - in_piece, longest - length));
      collected_.append(reinterpret_cast<const char*>(bytes), take);
      in_piece += take;
      length += take;
      f.position += take;
      bytes += take;
      n -= take;
      if (in_piece == kPieceSize) add_piece();
    }
  };
  bool after_lf = false;  // the last byte kept was an LF
  while (f.data_remains && (f.position < f.fill || fill_buffer(f))) {
    // A run of bytes that are all text: neither CR, NUL nor the end of data.
    const uint8_t* run = f.buffer + f.position;
    const uint8_t* const end = f.buffer + f.fill;
    const uint8_t* stop = first_of_line_breakers(run, end, lf_ends_lines_);
    if (stop > run) {
      add_text(run, static_cast<size_t>(stop - run));
      after_lf = stop[-1] == kLf;
    }
    if (stop == end) continue;
    if (*stop == kEndOfData) {
      f.data_remains = false;  // the end of the data, never taken
      break;
    }
    if (*stop == 0) {
      ++f.position;  // dropped, but it still separates an LF from a CR
      after_lf = false;
      continue;
    }
    if (*stop == kLf) {
      ++f.position;  // an LF alone ends the line (only where LF ends lines)
      break;
    }
    if (after_lf) {
      // A CR right after an LF of the line is text.
      add_text(stop, 1);
      after_lf = false;
      continue;
    }
    // The line end: a CR, and an LF right after it.
    ++f.position;
    uint8_t next;
    if (read_byte(f, next) && next != kLf) --f.position;
    break;
  }
  if (in_piece > 0) add_piece();
}

void FileService::write_block(OpenFile& f, const uint8_t* data, size_t n) {
  if (f.cut_pending) {
    DosError cut = files_.truncate(f.handle);
    if (cut != DosError::kNone) raise_transfer_error(cut);
    f.cut_pending = false;
  }
  if (n == 0) return;
  Result<size_t> put = files_.write(f.handle, data, n);
  if (!put.ok() || put.value() < n) {
    const DosError error = put.ok() ? DosError::kDiskFull : put.error();
    if (error == DosError::kDiskFull) {
      // The file keeps what the disk took; it is closed and its number freed.
      release(f.number);
      raise_error(err::kDiskFull);
    }
    raise_transfer_error(error);
  }
}

void FileService::write_buffered(OpenFile& f) {
  // A full disk lets the file go inside write_block: its number is kept here.
  const int16_t number = f.number;
  try {
    write_block(f, f.buffer, f.position);
  } catch (const RuntimeError&) {
    if (is_open(number)) release(number);
    throw;
  }
  f.position = 0;
}

void FileService::put_bytes(OpenFile& f, const uint8_t* data, size_t n, bool allow_direct) {
  while (n > 0) {
    const size_t take = std::min(n, kBufferSize - f.position);
    std::memcpy(f.buffer + f.position, data, take);
    f.position += take;
    data += take;
    n -= take;
    if (f.position == kBufferSize) {
      write_block(f, f.buffer, kBufferSize);
      f.position = 0;
      if (allow_direct && n >= kBufferSize) {
        write_block(f, data, n);
        return;
      }
    }
  }
}

void FileService::write_line(int16_t number, const Text& text) {
  OpenFile& f = file_for(number);
  if (f.mode == FileMode::kRead) raise_error(err::kBadFileMode);
  put_bytes(f, reinterpret_cast<const uint8_t*>(text.bytes().data()), text.bytes().size(), true);
  put_bytes(f, kLineEnd, sizeof kLineEnd, false);
}

void FileService::release(int16_t number) {
  std::unique_ptr<OpenFile> f = std::move(open_[static_cast<size_t>(number)]);
  // A replacement discards itself as the record goes. A file is let go only
  // after the failure that is raised, or at teardown: a failing close adds
  // nothing to tell.
  if (!f->memory && f->mode != FileMode::kReplace) (void)files_.close(f->handle);
}

void FileService::close_one(int16_t number, bool after_failure) {
  if (!is_open(number)) return;
  OpenFile& f = *open_[static_cast<size_t>(number)];
  if (after_failure && f.mode == FileMode::kReplace) {
    release(number);
    return;
  }
  if (f.mode != FileMode::kRead) write_buffered(f);
  std::unique_ptr<OpenFile> record = std::move(open_[static_cast<size_t>(number)]);
  if (record->memory) return;
  DosError closed = DosError::kNone;
  if (record->mode != FileMode::kReplace) {
    closed = files_.close(record->handle);
  } else {
    if (!record->synced) closed = sync_new_file(*record->replacement, record->sync_first);
    if (closed == DosError::kNone) closed = commit(*record->replacement, record->path);
  }
  if (closed != DosError::kNone) raise_transfer_error(closed);
}

DosError FileService::commit(Replacement& replacement, const Bytes& path) {
  const DosError committed = replacement.commit();
  const Placement placement =
      committed == DosError::kNone ? Placement::kPlaced : replacement.placement_after_failure();
  auto noted = std::find_if(placements_.begin(), placements_.end(),
                            [&](const auto& entry) { return entry.first == path; });
  if (noted == placements_.end()) {
    placements_.emplace_back(path, placement);
  } else {
    noted->second = placement;
  }
  return committed;
}

Placement FileService::placement_of(const Text& name) {
  Bytes path;
  try {
    path = full_path(name);
  } catch (const RuntimeError&) {
    // A name that cannot be read against the drives now: unknown wherever
    // any replacement may have taken its file's place.
    for (const auto& [noted, placement] : placements_) {
      if (placement != Placement::kNotPlaced) return Placement::kUnknown;
    }
    return Placement::kNotPlaced;
  }
  for (const auto& [noted, placement] : placements_) {
    if (noted == path) return placement;
  }
  return Placement::kNotPlaced;
}

DosError FileService::sync_new_file(Replacement& replacement, std::span<const Bytes> first) {
  if (const DosError taken = replacement.take_target_attributes(); taken != DosError::kNone) {
    return taken;
  }
  // The new file's data goes out while the files to be on the disk first
  // are synced: the two waits for the disk overlap.
  files_.start_sync(replacement.handle());
  for (const Bytes& path : first) {
    if (const DosError synced = files_.sync_file(path); synced != DosError::kNone) return synced;
  }
  return files_.sync(replacement.handle());
}

void FileService::sync_before_commit(int16_t number, const Text& name) {
  OpenFile& f = file_for(number);
  if (f.mode == FileMode::kReplace) f.sync_first.push_back(name.bytes());
}

void FileService::sync_replacement(int16_t number) {
  OpenFile& f = file_for(number);
  if (f.mode != FileMode::kReplace) return;
  write_buffered(f);
  const DosError synced = sync_new_file(*f.replacement, f.sync_first);
  if (synced != DosError::kNone) {
    release(number);
    raise_transfer_error(synced);
  }
  f.synced = true;
}

void FileService::discard_replacement(int16_t number) {
  if (is_open(number) && open_[static_cast<size_t>(number)]->mode == FileMode::kReplace) {
    release(number);
  }
}

void FileService::copy_reads_to(int16_t number, Bytes& sink) {
  OpenFile& f = file_for(number);
  if (f.mode == FileMode::kRead) f.copy_to = &sink;
}

Result<Bytes> FileSystem::name_on_disk(const Bytes& path) {
  const DosPath parsed = parse_dos_path(path);
  if (parsed.components.empty()) return DosError::kFileNotFound;
  return parsed.components.back();
}

int FileService::replacement_error(const Text& name) {
  Result<std::unique_ptr<Replacement>> opened = files_.open_replacement(name.bytes());
  return opened.ok() ? 0 : error_number(opened.error(), HostCall::kOpenForWriting);
}

bool FileService::commit_whole(const Text& name, const std::function<bool(Replacement&)>& fill,
                               const std::function<bool()>& still_so) {
  Bytes path;
  try {
    path = full_path(name);
  } catch (const RuntimeError&) {
    return false;  // a name that no drive holds: nothing to replace
  }
  Result<std::unique_ptr<Replacement>> opened = files_.open_replacement(name.bytes());
  if (!opened.ok()) return false;
  // Every way out but the commit discards the new file.
  Replacement& replacement = *opened.value();
  if (!fill(replacement)) return false;
  if (sync_new_file(replacement, {}) != DosError::kNone) return false;
  if (still_so && !still_so()) return false;
  return commit(replacement, path) == DosError::kNone;
}

void FileService::close_files(std::span<const int16_t> numbers) {
  if (numbers.empty()) {
    for (int16_t n = 1; n <= 255; ++n) close_one(n, false);
    return;
  }
  for (int16_t n : numbers) close_one(n, false);
}

void FileService::close_all_after_failure() {
  for (int16_t n = 1; n <= 255; ++n) close_one(n, true);
}

}  // namespace migra
