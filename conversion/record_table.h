// The run's module-level texts: the record table, the key text and the line
// conversion's working texts, which share the module string space; and the
// load and conversion of a data file's bytes in a string space of their own,
// which tells what the run's would meet.
#pragma once

#include <cstdint>
#include <deque>

#include "conversion/backup.h"
#include "conversion/layouts.h"
#include "runtime/inspection.h"
#include "runtime/raising.h"
#include "runtime/string_space.h"

namespace migra {

// The record table: slots 1 to 501, one line each, module-level variables.
class RecordTable {
 public:
  explicit RecordTable(StringSpace& module) {
    for (int16_t n = 1; n <= kRecordSlots; ++n) slots_.emplace_back(module);
  }
  // The slot numbered n; error 9 outside 1 to 501.
  TextVariable& slot(int16_t n) {
    if (n < 1 || n > kRecordSlots) raise_error(err::kSubscriptOutOfRange);
    return slots_[static_cast<size_t>(n - 1)];
  }

 private:
  std::deque<TextVariable> slots_;
};

// The module-level texts of the run.
struct ModuleTexts {
  explicit ModuleTexts(StringSpace& module) : records(module), key(module), conversion(module) {}

  RecordTable records;
  TextVariable key;
  ConversionTexts conversion;
};

// Loads `bytes`, framed as the data file holding them would be, into a
// record table and converts every line, as a run with a module string space
// of `module_ceiling` does after a key of one character, through a service
// and string spaces of their own. 0 when every line converts; otherwise the
// error the run would stop with (14 out of string space, 9 more lines than
// the table holds, or another).
int load_and_convert(const InspectionService& inspection, const Bytes& bytes,
                     int32_t module_ceiling);

}  // namespace migra
