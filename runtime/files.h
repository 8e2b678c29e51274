// Sequential text files: numbered files read or written from start to end as
// lines, through a 512-byte buffer, and the order in which a file's
// replacement is synced and put in its place. Whole files inspected at once
// are runtime/inspection.h's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "runtime/string_space.h"
#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

enum class FileMode {
  kRead,
  // Writes over the file: the old content stays until the first block is
  // written, when the file is cut to length 0.
  kWrite,
  // Writes a new temporary file beside the named one, which takes its place
  // in one atomic step when the file is closed; until then the named file
  // stays as it was, and an abandoned file never reaches it.
  kReplace,
};

class FileService {
 public:
  static constexpr size_t kBufferSize = 512;

  // A line being read is built in the temporary string space.
  FileService(FileSystem& files, Directories& directories, Strings& strings,
              bool lf_ends_lines = false);
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Opens the named file as `number` (1-255).
  void open_file(const Text& name, int16_t number, FileMode mode);
  // -1 when no more data can be read from the file, 0 otherwise.
  int16_t end_of_file(int16_t number);
  // Reads one line, without its line end, into `target`.
  void read_line(int16_t number, TextVariable& target);
  // Writes the text's bytes unchanged, then CR LF.
  void write_line(int16_t number, const Text& text);
  // Closes the listed files, left to right; an empty list closes every file.
  void close_files(std::span<const int16_t> numbers);
  void close_files(std::initializer_list<int16_t> numbers) {
    close_files(std::span<const int16_t>(numbers.begin(), numbers.size()));
  }
  // Closes every file at a fatal end: buffered lines are written to files
  // open for writing; a replacing file is abandoned and never takes the place
  // of the file it was to replace.
  void close_all_after_failure();

  // Whether an LF alone ends a line when reading, as a CR does (a file
  // saved with LF line ends); by default it is text of the line.
  void set_lf_ends_lines(bool lf) { lf_ends_lines_ = lf; }
  bool lf_ends_lines() const { return lf_ends_lines_; }

  // The error that opening the named file to replace it would raise, 0 when
  // it would open: the new file beside it is made and removed again, and
  // the file itself is not changed.
  [[nodiscard]] int replacement_error(const Text& name);

  // Whether the number names an open file.
  bool is_open(int16_t number) const;

  // For a file open to replace another (kReplace): the named file must be on
  // the disk before the replacement takes effect; for a file open otherwise,
  // nothing. A number that names no open file raises "Bad file name or
  // number"; a named file that is not there or cannot be synced raises
  // nothing here but fails the close, and the file to be replaced stays as it
  // was.
  void sync_before_commit(int16_t number, const Text& name);

  // For a file open to replace another: writes what is buffered, then syncs
  // the new file and the files named by sync_before_commit, so that a last
  // check may come before the close puts it in place. On failure the
  // replacement is abandoned, its number freed, and the error raised.
  //
  // The close of a replacement not synced so far syncs it so first: the
  // order is always the new file's data sent to the disk, the files to be on
  // the disk first synced meanwhile, then the new file's data waited for, and
  // only then the host's commit (the rename, then the directory).
  void sync_replacement(int16_t number);
  // Abandons a file open to replace another: the named file stays as it was.
  // Raises nothing; a number that names no such file is passed over.
  void discard_replacement(int16_t number);

  // Every byte that the host hands over for the file, open for reading, is
  // also appended to `sink` from now until the file is closed.
  void copy_reads_to(int16_t number, Bytes& sink);

  // The commit order for a whole file replaced outside the numbered files:
  // the named file's replacement opened, filled by `fill`, given the
  // target's attributes and synced, `still_so` asked (when given), then
  // committed and noted for placement_of. Raises nothing: false when a step
  // failed or `fill` or `still_so` said no, and the new file is abandoned.
  [[nodiscard]] bool commit_whole(const Text& name, const std::function<bool(Replacement&)>& fill,
                                  const std::function<bool()>& still_so);
  // Whether the last replacement of the named file whose commit was asked
  // for (the close of a file open for kReplace, or commit_whole) took its
  // place: kPlaced after a commit that succeeded, and after one that failed
  // once the new file had the name (the directory's sync); kUnknown after
  // one that failed where the host cannot tell (a share lost while it
  // answered); kNotPlaced when none was asked for, or the file is as it was.
  // Raises nothing. A failure reported after the commit is never taken for
  // one that left the file as it was.
  Placement placement_of(const Text& name);
  // The names of the new files that this run let go but could not remove
  // (a network share that stopped answering), each as it is in its
  // directory: what a run must say it left behind.
  std::vector<Bytes> new_files_left() const { return files_.new_files_left(); }

 private:
  // Bytes in memory are read as numbered files of a service of their own.
  friend class LineReader;
  struct OpenFile;

  // A service of its own over the same host, with texts in `strings`: for
  // reading bytes in memory while this service's files and string spaces
  // stay as they were (LineReader).
  FileService alongside(Strings& strings) const {
    return FileService(files_, directories_, strings, lf_ends_lines_);
  }
  // Opens `bytes` for reading as `number`, framed as a file holding them
  // would be; nothing is asked of the host. `bytes` must outlive the file.
  void open_bytes(const Bytes& bytes, int16_t number);
  // Reads one line as read_line frames it, without taking room in the string
  // spaces and with no limit on its length: its bytes, valid until the next
  // read. For an inspection of every line.
  const Bytes& skim_line(int16_t number);

  OpenFile& file_for(int16_t number);
  void close_one(int16_t number, bool after_failure);
  void release(int16_t number);
  // Reads the next block into the buffer; false at the end of the file.
  bool fill_buffer(OpenFile& f);
  bool read_byte(OpenFile& f, uint8_t& byte);
  // The file open for reading with a line to read (error 62 otherwise).
  OpenFile& line_to_read(int16_t number);
  // Frames the next line into collected_; each full piece of it grows `line`
  // in the temporary space, when given (error 14).
  void collect_line(OpenFile& f, Room* line);
  void put_bytes(OpenFile& f, const uint8_t* data, size_t n, bool allow_direct);
  void write_block(OpenFile& f, const uint8_t* data, size_t n);
  // Writes what the buffer holds; on failure the file is let go (a
  // replacement abandoned) and the error raised.
  void write_buffered(OpenFile& f);
  // Gives a replacement's new file the target's attributes and syncs it,
  // then the named files, in order; the first failure is the result.
  DosError sync_new_file(Replacement& replacement, std::span<const Bytes> first);
  // Commits `replacement` of the file at the full path `path`, noting what
  // became of it.
  DosError commit(Replacement& replacement, const Bytes& path);
  Bytes full_path(const Text& name);
  [[noreturn]] void raise_transfer_error(DosError error);

  FileSystem& files_;
  Directories& directories_;
  Strings& strings_;
  bool lf_ends_lines_;
  std::array<std::unique_ptr<OpenFile>, 256> open_;  // index = file number
  Bytes collected_;                                  // the bytes of the line being read
  // Each file whose replacement was committed, by its full path, with what
  // became of the last one.
  std::vector<std::pair<Bytes, Placement>> placements_;
};

}  // namespace migra
