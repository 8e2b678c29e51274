#include "platform/posix/pending_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace migra::posix {

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kMaxPendingPathLength + 1];
};

static_assert(std::atomic<int>::is_always_lock_free, "slot states must be signal-safe");

Slot g_slots[kMaxPendingFiles];

}  // namespace

int register_pending_file(std::string_view path) {
  if (path.size() > kMaxPendingPathLength || path.find('\0') != std::string_view::npos) {
    return -1;
  }
  for (int i = 0; i < kMaxPendingFiles; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.data(), path.size());
    g_slots[i].path[path.size()] = '\0';
    g_slots[i].state.store(kLive, std::memory_order_release);
    return i;
  }
  return -1;
}

void unregister_pending_file(int slot) {
  if (slot < 0 || slot >= kMaxPendingFiles) return;
  g_slots[slot].state.store(kFree, std::memory_order_release);
}

void remove_pending_files() {
  for (Slot& slot : g_slots) {
    // The owner still frees its slot; the handler only removes the file.
    if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
  }
}

}  // namespace migra::posix
