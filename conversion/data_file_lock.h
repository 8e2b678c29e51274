// The lock of the data directory, which keeps every other run out of it:
// the directory's own lock, and a byte range of the data file, which network
// file systems forward to the server so that two machines on one share
// exclude each other. While both are held no other run can be writing a new
// file here, so the new files that a killed run left beside the data file
// and its backup are removed then.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/locks.h"
#include "runtime/runtime.h"

namespace migra {

// The locked range: one byte far past the end of any data file, so that it
// never stands in the way of a read or a copy of the data, not even where
// locked ranges are mandatory (Windows). Below 2 GiB, so that servers with
// 32-bit lock offsets (NFSv2, old SMB servers) take it too. Every host locks
// the same byte, so that a POSIX and a Windows client of one share exclude
// each other.
inline constexpr uint64_t kDataFileLockOffset = 0x7FFFFFF0;
inline constexpr uint64_t kDataFileLockLength = 1;

// How many times the lock is taken again when the data file has been
// replaced by another between its opening and its lock.
inline constexpr int kDataFileLockTries = 8;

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

// Which lock another holds, when the lock is refused. kDataFileReplaced: no
// lock was held, but another file took KIVOTA.DAT's name at every try.
enum class LockRefusal { kNone, kDirectory, kDataFile, kDataFileReplaced };

// Takes the current directory's lock, then the data file's range on the
// file that KIVOTA.DAT names (taken again while another file takes the
// name), and with both held removes the new files that a killed run left.
// A missing data file, or locks that the file system does not have, leave
// that lock untaken, and nobody refused. Which lock another holds; kNone
// when none.
LockRefusal take_data_directory_locks(LockService& locks);

// The closing line's outcome that names the holder of a refused lock, in the
// place of the run's (whose report says only error 70); empty for kNone.
std::string lock_refusal_outcome(LockRefusal refusal);

// Takes the locks (take_data_directory_locks) until the program ends; where
// another holds one, the run's outcome names it, and error 70 is raised
// (LockRefused).
void lock_data_directory(Runtime& rt);

}  // namespace migra
