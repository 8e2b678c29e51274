#include "platform/windows/windows_environment.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace migra::windows {

namespace {

// The entry with its name in capitals. A name may begin with "=" (the
// current directories of the drives, "=C:").
std::wstring with_name_in_capitals(const std::wstring& entry) {
  const size_t end = entry.find(L'=', 1);
  const int length = static_cast<int>(end == std::wstring::npos ? entry.size() : end);
  std::wstring out = entry;
  if (length > 0 && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, entry.data(), length,
                                  out.data(), length, nullptr, nullptr, 0) != length) {
    return entry;
  }
  return out;
}

}  // namespace

WindowsEnvironment::WindowsEnvironment(std::vector<std::wstring> entries) {
  for (std::wstring& wide : entries) {
    Bytes bytes = dos_from_wide(with_name_in_capitals(wide));
    originals_.emplace(bytes, std::move(wide));
    entries_.push_back(std::move(bytes));
  }
}

WindowsEnvironment WindowsEnvironment::from_process() {
  std::vector<std::wstring> entries;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != 0;) {
      std::wstring entry(p);
      p += entry.size() + 1;
      entries.push_back(std::move(entry));
    }
    FreeEnvironmentStringsW(block);
  }
  return WindowsEnvironment(std::move(entries));
}

std::wstring WindowsEnvironment::system_entry(const Bytes& entry) const {
  auto it = originals_.find(entry);
  return it != originals_.end() ? it->second : wide_from_dos(entry);
}

}  // namespace migra::windows
