// The registry of the new files that are still open (a replacement's
// temporary, a copy's destination), kept where a termination cleanup can
// remove them: a fixed number of slots with a path of fixed room each,
// claimed and freed by atomic state alone, so that a signal handler (POSIX)
// or the console's handler thread (Windows) may walk it at any moment
// without allocating or locking. Each host keeps one, of its own path
// characters, and removes a file with its own call.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace migra::common {

// How many new files may be open at once.
inline constexpr int kMaxPendingFiles = 16;

template <typename Char, size_t kMaxPathLength>
class PendingFiles {
 public:
  static_assert(std::atomic<int>::is_always_lock_free, "slot states must be signal-safe");

  // Notes `path`; returns its slot, or -1 when every slot is taken or the
  // path is too long or holds a NUL.
  int add(std::basic_string_view<Char> path) {
    if (path.size() > kMaxPathLength || path.find(Char{}) != path.npos) return -1;
    for (int i = 0; i < kMaxPendingFiles; ++i) {
      Slot& slot = slots_[i];
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
      path.copy(slot.path, path.size());
      slot.path[path.size()] = Char{};
      slot.state.store(kLive, std::memory_order_release);
      return i;
    }
    return -1;
  }

  // Forgets the path of `slot` (the file is gone or in place); waits while
  // a cleanup on another thread is removing it.
  void forget(int slot) {
    if (slot < 0 || slot >= kMaxPendingFiles) return;
    int expected = kLive;
    while (!slots_[slot].state.compare_exchange_weak(expected, kFree, std::memory_order_acq_rel)) {
      if (expected != kRemoving) return;  // not noted
      expected = kLive;
    }
  }

  // Calls `remove` with the path (NUL-ended) of every file still noted. The
  // owner still forgets its slot.
  template <typename Remove>
  void remove_each(Remove&& remove) {
    for (Slot& slot : slots_) {
      int expected = kLive;
      if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel)) {
        continue;
      }
      remove(slot.path);
      slot.state.store(kLive, std::memory_order_release);
    }
  }

 private:
  enum State : int { kFree, kFilling, kLive, kRemoving };
  struct Slot {
    std::atomic<int> state{kFree};
    Char path[kMaxPathLength + 1] = {};
  };
  Slot slots_[kMaxPendingFiles];
};

}  // namespace migra::common
