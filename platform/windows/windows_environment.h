// The process environment block on Windows, as code page 437 bytes.
#pragma once

#include <map>
#include <string>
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

  const std::vector<Bytes>& entries() const override { return entries_; }

  // An entry as the system holds it: the original text of an entry of this
  // environment (its name in the case it was set in, and characters the code
  // page lacks, reach a child program unchanged), otherwise the bytes read
  // as code page 437.
  std::wstring system_entry(const Bytes& entry) const;

 private:
  std::vector<Bytes> entries_;
  std::map<Bytes, std::wstring> originals_;
};

}  // namespace migra::windows
