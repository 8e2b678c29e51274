// The sentences MIGRA adds, spelled as the user will meet their words: the
// data file and the backup as the data directory spells them ("ls
// kivota.OLD" then finds what the sentence names), and the options and
// command lines in the words of the host: "--large" on POSIX, "/large" on
// Windows, and on the page, which has no command line, the switch to turn
// on or the button to press.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace migra {

// `sentence`, written with the POSIX host's words, with every option and
// command line it names in the words of `conventions`. Each is found as a
// whole word (no letter, digit or "-" right before or after it).
std::string spelled_for(std::string_view sentence, Conventions conventions);

// `sentence` with KIVOTA.DAT and KIVOTA.OLD each spelled as the current
// directory spells the one entry of that name, where it holds exactly one,
// and with the options spelled for the host (rt.options.conventions).
std::string spelled_for_user(Runtime& rt, std::string sentence);

}  // namespace migra
