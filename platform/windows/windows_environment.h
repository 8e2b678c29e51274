// The process environment block on Windows, as code page 437 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/system.h"

namespace migra::windows {

class WindowsEnvironment : public Environment {
 public:
  // The entries as given (UTF-16), in their order, each with its name in
  // capitals, as DOS's SET stored names: a lookup by the capital name finds a
  // variable whatever the case it was set in ("ComSpec", "set kivota=..."),
  // as Windows finds it.
  explicit WindowsEnvironment(std::vector<std::wstring> entries);
  // The process's own environment.
  static WindowsEnvironment from_process();
  // The process's own entries, as the system gives them.
  static std::vector<std::wstring> process_entries();

  const std::vector<Bytes>& entries() const override { return entries_; }

  // An entry as the system holds it: the original text of an entry of this
  // environment (its name in the case it was set in, and characters the code
  // page lacks, reach a child program unchanged), otherwise the bytes read
  // as code page 437.
  std::wstring system_entry(const Bytes& entry) const;

  // For a value that one of this environment's own entries has as the
  // program sees it: that value as the system gave it, which keeps what code
  // page 437 could not spell (KIVOTA's folder named in other scripts).
  // Nothing when no entry has it, or when entries that the system gave apart
  // reach the program alike: the program's bytes cannot tell which one they
  // are.
  std::optional<std::wstring> host_value_of(std::string_view value) const;

 private:
  std::vector<Bytes> entries_;
  // The entries as the system gave them, in the order of entries_.
  std::vector<std::wstring> originals_;
};

}  // namespace migra::windows
