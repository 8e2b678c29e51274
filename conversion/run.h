// The conversion run: the program's main flow from its start to its end.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace migra {

// Explains itself, waits for one key, and on Y or y converts KIVOTA.DAT in
// the current directory from the v1.0 to the v1.1 layout; signs off and ends
// the program in every case.
// Sets rt.outcome to how the run ended, also when an error ends it.
void run_conversion(Runtime& rt);

}  // namespace migra
