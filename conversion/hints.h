// What the user is told after an error that stops a run: the error named,
// and what can be done about it, from what the data directory holds. One
// home for the run's closing line and the check's verdict alike.
#pragma once

#include <string>

#include "conversion/addresses.h"
#include "runtime/runtime.h"

namespace migra {

// What can be done about error `number`, which stopped a run in the current
// directory at statement `where`; empty where nothing is to be said. Reads
// KIVOTA.DAT where the advice depends on it (whether --large would help,
// how much room is needed), and changes nothing. Options are spelled as on
// POSIX; spelled_for_user gives them the host's spelling.
std::string hint_for_error(Runtime& rt, int number, Statement where);

// "error N (text)", and the hint where there is one.
std::string error_with_hint(Runtime& rt, int number, Statement where);

// The outcome of a run that error `number` stopped at the statement that
// rt.errors names: "stopped by error N (text)", and the hint.
std::string stopped_by_error(Runtime& rt, int number);

// What a run without --large and a run with it would stop with on a data
// file holding `bytes`: 0 for a conversion.
struct RoomNeeded {
  int usual = 0;
  int large = 0;
};
RoomNeeded room_needed(const InspectionService& inspection, const Bytes& bytes);

// Why a data file that neither kind of run can convert is too large, as a
// clause: "it has more than 501 lines, ..." for error 9, its size for 14.
std::string too_large_reason(const RoomNeeded& room);

}  // namespace migra
