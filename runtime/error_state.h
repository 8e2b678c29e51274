// The error state of a run, which error trapping keeps: the current error
// number, the address of the statement being executed (which the fatal report
// names), and the chain of activations of the procedures that are running
// (runtime/trapping.h).
#pragma once

#include "runtime/raising.h"

namespace migra {

class Activation;

struct ErrorState {
  // Notes the statement about to run, for the fatal report.
  void at(CodeAddress address) { location = address; }

  int current_error = 0;
  CodeAddress location;
  Activation* innermost = nullptr;  // none: only the main program runs
  int depth = 0;                    // activations in the chain
};

}  // namespace migra
