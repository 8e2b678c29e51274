/*
 * Wraps one process-wide registry of temporary paths, reachable from a signal handler without an
 * object.
 */
#include "platform/posix/pending_files.h"

#include <unistd.h>

namespace migra::posix {

namespace {

// Constant-initialized, so even an early signal finds it ready.
constinit common::PendingFiles<char, kMaxPendingPathLength> g_files;

}  // namespace

int register_pending_file(std::string_view path) { return g_files.add(path); }

void unregister_pending_file(int slot) { g_files.forget(slot); }

void remove_pending_files() {
  g_files.remove_each([](const char* path) { ::unlink(path); });
}

}  // namespace migra::posix
