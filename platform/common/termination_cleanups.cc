/*
 * Keeps the cleanups in a fixed array of atomic pointers, filled from the front and not freed
 * again, so that a handler can walk it while another thread is still adding one.
 */
#include "platform/common/termination_cleanups.h"

#include <atomic>

namespace migra::common {

namespace {

using Cleanup = void (*)();

std::atomic<Cleanup> g_cleanups[kMaxTerminationCleanups];
static_assert(std::atomic<Cleanup>::is_always_lock_free, "cleanups must be signal-safe to read");

}  // namespace

bool add_termination_cleanup(void (*cleanup)()) {
  for (std::atomic<Cleanup>& slot : g_cleanups) {
    Cleanup expected = nullptr;
    // The exchange succeeds only on an empty slot, so two threads cannot claim the same one.
    if (slot.compare_exchange_strong(expected, cleanup, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void run_termination_cleanups() {
  for (const std::atomic<Cleanup>& slot : g_cleanups) {
    if (Cleanup cleanup = slot.load(std::memory_order_acquire)) cleanup();
  }
}

}  // namespace migra::common
