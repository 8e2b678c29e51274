#include "runtime/termination.h"

#include <new>
#include <optional>

namespace migra {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kModuleName[] = "MIGRA   ";
constexpr int kFatalStatus = 255;

void append_hex4(std::string& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void write(Runtime& rt, const std::string& bytes) {
  rt.host.streams.write_output(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Waits for one key on the console, with keys typed ahead discarded before
// and after.
void key_wait(Runtime& rt) {
  write(rt, std::string(kLineEnd) + "Hit any key to return to system");
  Keyboard& keyboard = rt.console.keyboard();
  keyboard.discard_pending();
  keyboard.wait();
  keyboard.discard_pending();
  write(rt, kLineEnd);
}

void put_back(Runtime& rt) {
  rt.console.display().restore();
  rt.console.keyboard().restore();
}

}  // namespace

void end_program() { throw ProgramEnd{0, true}; }

std::string fatal_report(int number, CodeAddress location) {
  std::string out = kLineEnd;
  out += error_text(number);
  if (report_has_location(number)) {
    out += " in line 0 of module ";
    out += kModuleName;
    out += " at address ";
    append_hex4(out, location.segment);
    out += ':';
    append_hex4(out, location.offset);
  }
  out += kLineEnd;
  return out;
}

int run_program(Runtime& rt, void (*main_program)(Runtime&)) {
  std::optional<int> failure;
  int status = 0;
  try {
    main_program(rt);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const RuntimeError& e) {
    failure = e.number();
  } catch (const std::bad_alloc&) {
    failure = err::kOutOfMemory;
  }

  if (!failure) {
    rt.errors.current_error = 0;
    try {
      rt.files.close_files({});
    } catch (const RuntimeError& e) {
      failure = e.number();
    }
  }
  if (failure) {
    status = kFatalStatus;
    int reported = *failure;
    // An error while the files are closed is reported in turn; the file
    // concerned has been released, so each pass gets further.
    while (failure) {
      rt.errors.current_error = *failure;
      write(rt, fatal_report(*failure, rt.errors.location));
      reported = *failure;
      failure.reset();
      try {
        rt.files.close_all_after_failure();
      } catch (const RuntimeError& e) {
        failure = e.number();
      }
    }
    // The key wait comes only on the console, and not after the failures
    // whose report is the bare text.
    if (report_has_location(reported) && !rt.console.input_redirected() &&
        !rt.console.output_redirected()) {
      key_wait(rt);
    }
  }
  put_back(rt);
  return status;
}

}  // namespace migra
