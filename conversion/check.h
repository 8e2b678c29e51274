// The check before a run: what a run in the data directory would do, told
// without doing any of it. It uses the run's own checks and the run's own
// string-space account, so that a check and a run never disagree.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace migra {

// What a run would do, each with its exit status.
enum class Verdict {
  kWouldConvert,      // 0: a version 1.0 file that a run converts
  kAlreadyConverted,  // 3: in the version 1.1 layout, left as it is
  kNeedsLarge,        // 4: converts only with --large (error 14 without it)
  kTooLarge,          // 5: stops with error 14 or 9 even with --large
  kRefused,           // 6: a run refuses, with the refusal's reason
  kNoDataFile,        // 7: no data file, or none that can be read
  kStopsWithError,    // 8: a run stops with an error before it changes anything
  kNoSuchDirectory,   // 2: the directory named on the command line cannot be entered
};

int verdict_status(Verdict verdict);

struct CheckResult {
  Verdict verdict = Verdict::kNoDataFile;
  std::string text;  // the verdict in words, ASCII, one line
};

// Enters the data directory as a run would (KIVOTA, without the offer to
// make it) and inspects it: nothing is written, locked or started.
CheckResult check_data_directory(Runtime& rt);

// The main program of a check: rt.outcome becomes the verdict's text, and
// the program ends with its status.
void run_check(Runtime& rt);

}  // namespace migra
