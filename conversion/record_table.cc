/*
 * Loads all lines into a record table, then converts each slot in place; a run-time error in
 * either pass becomes the returned number.
 */
#include "conversion/record_table.h"

namespace migra {

int load_and_convert(const InspectionService& inspection, const Bytes& bytes,
                     int32_t module_ceiling) {
  Strings own(module_ceiling);
  ErrorState errors;
  try {
    ModuleTexts texts(own.module);
    assign(texts.key, own.hold(Text("y")));
    int16_t counter = 1;
    {
      // Closed as the load ends, or as an error leaves it.
      LineReader reader = inspection.read_lines(bytes, own);
      while (!reader.at_end()) {
        // A 502nd line raises error 9 here, before any line is converted.
        reader.read_line(texts.records.slot(counter));
        ++counter;
      }
    }
    for (int16_t n = 1; n < counter; ++n) {
      TextVariable& slot = texts.records.slot(n);
      const Text& converted = convert_line(slot.value(), texts.conversion, own, errors);
      // The next conversion overwrites the shared result text, so it is stored first.
      assign(slot, converted);
    }
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace migra
