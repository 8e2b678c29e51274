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
    entries_.push_back(dos_from_wide(with_name_in_capitals(wide)));
    originals_.push_back(std::move(wide));
  }
}

WindowsEnvironment WindowsEnvironment::from_process() {
  return WindowsEnvironment(process_entries());
}

std::vector<std::wstring> WindowsEnvironment::process_entries() {
  std::vector<std::wstring> entries;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != 0;) {
      std::wstring entry(p);
      p += entry.size() + 1;
      entries.push_back(std::move(entry));
    }
    FreeEnvironmentStringsW(block);
  }
  return entries;
}

std::wstring WindowsEnvironment::system_entry(const Bytes& entry) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == entry) return originals_[i];
  }
  return wide_from_dos(entry);
}

std::optional<std::wstring> WindowsEnvironment::host_value_of(std::string_view value) const {
  std::optional<std::wstring> found;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // A name may begin with "=" (the drives' "=C:"): the value follows the
    // next one, which is "=" on both sides alike.
    const size_t equals = entries_[i].find('=', 1);
    if (equals == Bytes::npos || entries_[i].compare(equals + 1, Bytes::npos, value) != 0) continue;
    std::wstring given = originals_[i].substr(originals_[i].find(L'=', 1) + 1);
    if (found && *found != given) return std::nullopt;
    found = std::move(given);
  }
  return found;
}

}  // namespace migra::windows
