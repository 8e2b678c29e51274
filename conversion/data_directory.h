// Choosing the data directory: the drive and directory that the KIVOTA
// environment variable names, with the offer to create a missing directory.
#pragma once

#include "runtime/runtime.h"

namespace migra {

// Reads KIVOTA, selects the drive it names and changes to its directory. A
// directory that does not exist is offered for creation; after creating it
// the current directory stays as it was. Errors after the handler is
// installed are taken by it; the rest, and any error inside it, are fatal.
void select_data_directory(Runtime& rt);

// Enters the directory that KIVOTA names, its drive first, as the selection
// does, but offers nothing and makes nothing: for a look or a restore. 0
// when it is entered (or KIVOTA is not set or empty: the current directory
// stays), otherwise the error that stopped it.
int enter_configured_directory(Runtime& rt);

}  // namespace migra
