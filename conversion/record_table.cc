#include "conversion/record_table.h"

namespace migra {

namespace {

constexpr int16_t kLoadNumber = 1;

}  // namespace

int load_and_convert(const InspectionService& inspection, const Bytes& bytes,
                     int32_t module_ceiling) {
  Strings own(module_ceiling);
  FileService reader = inspection.reader(own);
  ErrorState errors;
  try {
    ModuleTexts texts(own.module);
    assign(texts.key, own.hold(Text("y")));
    reader.open_bytes(bytes, kLoadNumber);
    int16_t counter = 1;
    while (reader.end_of_file(kLoadNumber) == 0) {
      reader.read_line(kLoadNumber, texts.records.slot(counter));
      ++counter;
    }
    reader.close_files({kLoadNumber});
    for (int16_t n = 1; n < counter; ++n) {
      TextVariable& slot = texts.records.slot(n);
      const Text& converted = convert_line(slot.value(), texts.conversion, own, errors);
      assign(slot, converted);
    }
  } catch (const RuntimeError& e) {
    reader.close_all_after_failure();
    return e.number();
  }
  return 0;
}

}  // namespace migra
