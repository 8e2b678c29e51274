// Run-time errors, and how a failure travels:
//   1. a host service reports a DosError (runtime/system.h);
//   2. error_number() turns it into the error that the failing operation
//      raises (runtime/host_errors.h); the run-time's own checks pick a number
//      from the error table (runtime/error_table.h) directly;
//   3. raise_error() throws it as a RuntimeError (runtime/raising.h);
//   4. the innermost idle handler takes it (runtime/trapping.h), or
//      run_program ends with the fatal report (runtime/termination.h).
#pragma once

#include "runtime/dos_error.h"
#include "runtime/error_state.h"
#include "runtime/error_table.h"
#include "runtime/host_errors.h"
#include "runtime/raising.h"
