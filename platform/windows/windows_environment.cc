#include "platform/windows/windows_environment.h"

#include <windows.h>

#include <string_view>

#include "platform/windows/text.h"

namespace migra::windows {

namespace {

constexpr std::wstring_view kComspec = L"COMSPEC=";

bool named_comspec_in_any_case(const std::wstring& entry) {
  if (entry.size() < kComspec.size()) return false;
  for (size_t i = 0; i < kComspec.size(); ++i) {
    const wchar_t c = entry[i] >= L'a' && entry[i] <= L'z' ? entry[i] - L'a' + L'A' : entry[i];
    if (c != kComspec[i]) return false;
  }
  return true;
}

}  // namespace

WindowsEnvironment::WindowsEnvironment(std::vector<std::wstring> entries) {
  bool exact = false;
  for (const std::wstring& entry : entries) exact = exact || entry.starts_with(kComspec);
  for (std::wstring& entry : entries) {
    if (exact) break;
    if (named_comspec_in_any_case(entry)) {
      entry.replace(0, kComspec.size(), kComspec);
      exact = true;
    }
  }
  for (std::wstring& wide : entries) {
    Bytes bytes = dos_from_wide(wide);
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
