// The sentences MIGRA adds, spelled as the user will meet their words: the
// data file and the backup as the data directory spells them ("ls
// kivota.OLD" then finds what the sentence names), and the options as the
// host writes them ("/large" on Windows).
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace migra {

// `sentence` with KIVOTA.DAT and KIVOTA.OLD each spelled as the current
// directory spells the one entry of that name, where it holds exactly one,
// and with the options spelled for the host.
std::string spelled_for_user(Runtime& rt, std::string sentence);

}  // namespace migra
