#include "runtime/termination.h"

#include <new>
#include <optional>
#include <thread>

namespace migra {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kModuleName[] = "MIGRA   ";
constexpr int kFatalStatus = 255;

void append_hex4(std::string& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// "Hit any key to return to system": keys typed ahead are discarded before
// the wait and after it. The key is not shown; Ctrl-C is not a key here.
void key_wait(Runtime& rt) {
  StandardStreams& out = rt.host.streams;
  direct_console_output(out, kLineEnd);
  direct_console_output(out, "Hit any key to return to system");
  std::this_thread::sleep_for(kKeyWaitPause);
  Keyboard& keyboard = rt.console.keyboard();
  keyboard.discard_pending();
  // The system's own console input treats Ctrl-C as a break, whose handler
  // returns at once: the key is read again, never taken.
  while (keyboard.wait().code == kCtrlC) {
  }
  keyboard.discard_pending();
  direct_console_output(out, kLineEnd);
  rt.ended_in_key_wait = true;
}

// The ending phase once the main program has stopped: every file closed, the
// report of an error that no handler took (and of any error while the files
// are closed), the key wait on the console. Returns the exit status.
int end_run(Runtime& rt, std::optional<int> failure, int status) {
  if (!failure) {
    rt.errors.current_error = 0;
    try {
      rt.files.close_files({});
    } catch (const RuntimeError& e) {
      failure = e.number();
    }
  }
  if (!failure) return status;

  int reported = *failure;
  rt.console.direct_output_follows();
  // An error while the files are closed is reported in turn; the file
  // concerned has been released, so each pass gets further.
  while (failure) {
    rt.errors.current_error = *failure;
    direct_console_output(rt.host.streams, fatal_report(*failure, rt.errors.location));
    rt.host.streams.flush();  // the report is out, whatever ends the program next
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
  return kFatalStatus;
}

int run(Runtime& rt, const MainProgram& main_program, SystemSettings* system) {
  std::optional<int> failure;
  int status = 0;
  try {
    main_program(rt);
  } catch (const ProgramEnd& end) {
    status = end.status();
  } catch (const FatalError& e) {
    failure = e.number();
  } catch (const RuntimeError& e) {
    failure = e.number();
  } catch (const std::bad_alloc&) {
    failure = err::kOutOfMemory;
  }
  status = end_run(rt, failure, status);
  rt.host.streams.flush();
  // The screen first: the system settings include the signal handlers that
  // put the terminal back if the program is stopped meanwhile.
  rt.console.display().restore();
  rt.console.keyboard().restore();
  if (system) system->put_back();
  return status;
}

}  // namespace

void direct_console_output(StandardStreams& streams, std::string_view bytes) {
  streams.write_output(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string fatal_report(int number, CodeAddress location) {
  // The report's pieces in their order, each as the run-time prints it on its
  // own: the fixed texts stay apart so that each matches its piece exactly.
  std::string out = kLineEnd;
  out += error_text(number);
  if (report_has_location(number)) {
    out += " in ";
    out += "line ";
    out += '0';  // no statement of the program has a line number
    out += " of ";
    out += "module ";
    out += kModuleName;
    out += " at address ";
    append_hex4(out, location.segment);
    out += ':';
    append_hex4(out, location.offset);
  }
  out += kLineEnd;
  return out;
}

int run_program(Runtime& rt, const MainProgram& main_program) {
  return run(rt, main_program, nullptr);
}

int run_program(Runtime& rt, const MainProgram& main_program, SystemSettings& system) {
  return run(rt, main_program, &system);
}

}  // namespace migra
