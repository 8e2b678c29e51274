// The process environment block on Windows, as code page 437 bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/system.h"

namespace migra::windows {

class WindowsEnvironment : public Environment {
 public:
  // The entries as given (UTF-16), in their order. Windows keeps the name of
  // the interpreter's variable as "ComSpec"; when no entry begins with
  // "COMSPEC=" exactly, the first whose name is COMSPEC in any case gets its
  // name in capitals, as DOS holds its names, in its place.
  explicit WindowsEnvironment(std::vector<std::wstring> entries);
  // The process's own environment.
  static WindowsEnvironment from_process();

  const std::vector<Bytes>& entries() const override { return entries_; }

  // An entry as the system holds it: the original text of an entry of this
  // environment (so that characters the code page lacks reach a child
  // program unchanged), otherwise the bytes read as code page 437.
  std::wstring system_entry(const Bytes& entry) const;

 private:
  std::vector<Bytes> entries_;
  std::map<Bytes, std::wstring> originals_;
};

}  // namespace migra::windows
