/*
 * Keeps the paths of unfinished files in one process-wide registry and deletes those still noted
 * through DeleteFileW.
 */
#include "platform/windows/pending_files.h"

#include <windows.h>

namespace migra::windows {

namespace {

// Constant-initialized, so it is ready before any code runs.
constinit common::PendingFiles<wchar_t, kMaxPendingPathLength> g_files;

}  // namespace

int register_pending_file(const std::wstring& path) { return g_files.add(path); }

void unregister_pending_file(int slot) { g_files.forget(slot); }

void remove_pending_files() {
  g_files.remove_each([](const wchar_t* path) { DeleteFileW(path); });
}

}  // namespace migra::windows
