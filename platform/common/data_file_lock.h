// What both hosts' lock of the data directory covers besides the directory:
// a byte range of the data file, locked where network file systems forward
// such locks to the server, and the new files that a killed run leaves
// beside the data file and its backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/temporary_names.h"

namespace migra::common {

// The data file and the backup of the run, as the host's lock call knows
// them (the run names them the same; in any case of their letters).
inline constexpr std::string_view kLockedDataFile = "KIVOTA.DAT";
inline constexpr std::string_view kBackupFile = "kivota.OLD";

// The locked range: one byte far past the end of any data file, so that it
// never stands in the way of a read or a copy of the data, not even where
// locked ranges are mandatory (Windows). Below 2 GiB, so that servers with
// 32-bit lock offsets (NFSv2, old SMB servers) take it too. Both hosts lock
// the same byte, so that a POSIX and a Windows client of one share exclude
// each other.
inline constexpr uint64_t kDataFileLockOffset = 0x7FFFFFF0;
inline constexpr uint64_t kDataFileLockLength = 1;

// How many times the lock is taken again when the data file has been
// replaced by another between its opening and its lock.
inline constexpr int kDataFileLockTries = 8;

// Which lock another process holds, when the host's lock call is refused.
// kDataFileReplaced: no lock was held, but another file took KIVOTA.DAT's
// name at every try.
enum class LockRefusal { kNone, kDirectory, kDataFile, kDataFileReplaced };

// The outcome that names the holder of a refused lock, in the place of the
// run's (whose report says only error 70); none when nothing was refused.
inline std::optional<std::string> lock_refusal_outcome(LockRefusal refusal) {
  switch (refusal) {
    case LockRefusal::kNone:
      break;
    case LockRefusal::kDirectory:
      return "another run of MIGRA, or another program, holds this folder; nothing was "
             "changed. Start MIGRA again once it has ended.";
    case LockRefusal::kDataFile:
      return "another program holds a lock on KIVOTA.DAT (MIGRA, perhaps on another computer "
             "that shares this folder); nothing was changed. Start MIGRA again once it has "
             "ended.";
    case LockRefusal::kDataFileReplaced:
      return "another program replaced KIVOTA.DAT again and again while MIGRA was locking it; "
             "nothing was changed. Start MIGRA again once that program has ended.";
  }
  return std::nullopt;
}

// Whether `entry` names a new file that stood beside `target` (the name in
// any case of its letters): ".<target>.migra-" and an ending of exactly
// `ending_length` characters, each one that `in_ending` accepts.
template <typename Char>
bool is_temporary_of(std::basic_string_view<Char> entry, std::string_view target,
                     size_t ending_length, bool (*in_ending)(Char)) {
  const size_t stem_length = 1 + target.size() + kTemporaryMarker.size();
  if (entry.size() != stem_length + ending_length || entry[0] != Char('.')) return false;
  auto fold = [](auto c) {
    return (c >= 'a' && c <= 'z') ? static_cast<decltype(c)>(c - 'a' + 'A') : c;
  };
  for (size_t i = 0; i < target.size(); ++i) {
    if (fold(entry[1 + i]) != static_cast<Char>(fold(target[i]))) return false;
  }
  for (size_t i = 0; i < kTemporaryMarker.size(); ++i) {
    if (entry[1 + target.size() + i] != static_cast<Char>(kTemporaryMarker[i])) return false;
  }
  for (size_t i = stem_length; i < entry.size(); ++i) {
    if (!in_ending(entry[i])) return false;
  }
  return true;
}

// A run's new file none of whose times is this recent is no live run's: a
// run writes its new files whole within seconds of making them. One that is
// younger may be another run's, where the locks exclude nobody (a share
// whose clients keep their locks each to themselves), and is left. Its age
// is told by the newest of its times, among them the change of its status,
// which no copy sets: a copy gives its new file the source's modification
// time a moment before that file takes its name. Where a share keeps no
// change time of its own (SFTP shows the modification time), the access
// time, which the copy does not set either, still tells a new file.
inline constexpr int kStaleTemporarySeconds = 600;

// Whether `entry` is a new file beside the data file or its backup, with an
// ending as the host makes it.
template <typename Char>
bool is_run_temporary(std::basic_string_view<Char> entry, size_t ending_length,
                      bool (*in_ending)(Char)) {
  return is_temporary_of(entry, kLockedDataFile, ending_length, in_ending) ||
         is_temporary_of(entry, kBackupFile, ending_length, in_ending);
}

}  // namespace migra::common
