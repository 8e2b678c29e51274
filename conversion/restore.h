// Putting the backup back: KIVOTA.OLD's bytes become the data file's again,
// but only over the data file's exact conversion of them (or where there is
// no data file), so that no work done since the conversion is lost.
#pragma once

#include "runtime/runtime.h"

namespace migra {

// The exit status of a restore that refused: nothing was changed.
inline constexpr int kRestoreRefusedStatus = 1;

// Enters the data directory (KIVOTA, without the offer to make it), takes a
// run's lock on it and puts KIVOTA.OLD's bytes in the data file's place,
// under the data file's name (KIVOTA.DAT when there is none), through a new
// file that takes that place once it is synced. KIVOTA.OLD stays. rt.outcome
// says what was done, or why nothing was; the program ends with 0 or 1.
void run_restore(Runtime& rt);

}  // namespace migra
