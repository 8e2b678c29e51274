// Choosing the data directory: the drive and directory that the KIVOTA
// environment variable names, with the offer to create a missing directory.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace migra {

// Reads KIVOTA, selects the drive it names and changes to its directory. A
// directory that does not exist is offered for creation; after creating it
// the current directory stays as it was. Errors after the handler is
// installed are taken by it; the rest, and any error inside it, are fatal.
void select_data_directory(Runtime& rt);

// Enters the directory that KIVOTA names, its drive first, as the selection
// does, but offers nothing and makes nothing: for a check or a restore. 0
// when it is entered (or KIVOTA is not set or empty: the current directory
// stays), otherwise the error that stopped it.
int enter_configured_directory(Runtime& rt);

// The exit status of a start whose directory argument names no directory
// that can be entered: nothing was done.
inline constexpr int kNoSuchDirectoryStatus = 2;

// Enters the directory that the command line names (KIVOTA, where
// rt.options.directory_given), as the selection enters KIVOTA's (a drive
// alone, "E:.", names that drive's current directory), and makes KIVOTA read
// as absent from then on, so that what follows works in it as in the current
// directory. Nothing is offered or made. Empty when it was entered (or none
// was named); otherwise why not, as the outcome says it, with nothing done.
std::string enter_directory_argument(Runtime& rt);

// What the selection did with KIVOTA's directory.
struct KivotaDirectory {
  bool entered = false;
  bool asked = false;
  bool made = false;
};
// Sets rt.named_directory from it.
void note_data_directory(Runtime& rt, const KivotaDirectory& kivota);

// As select_data_directory, also telling what became of KIVOTA's directory.
void select_data_directory(Runtime& rt, KivotaDirectory& kivota);
}  // namespace migra
