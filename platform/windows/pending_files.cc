#include "platform/windows/pending_files.h"

#include <windows.h>

#include <array>
#include <mutex>
#include <optional>

namespace migra::windows {

namespace {

constexpr size_t kSlots = 16;

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::array<std::optional<std::wstring>, kSlots>& slots() {
  static std::array<std::optional<std::wstring>, kSlots> s;
  return s;
}

}  // namespace

int register_pending_file(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(lock());
  for (size_t i = 0; i < kSlots; ++i) {
    if (!slots()[i]) {
      slots()[i] = path;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void unregister_pending_file(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= kSlots) return;
  std::lock_guard<std::mutex> guard(lock());
  slots()[static_cast<size_t>(slot)].reset();
}

void remove_pending_files() {
  std::lock_guard<std::mutex> guard(lock());
  for (std::optional<std::wstring>& path : slots()) {
    if (path) DeleteFileW(path->c_str());
    path.reset();
  }
}

}  // namespace migra::windows
