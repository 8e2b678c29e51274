// The entry program, the same on every host: the command line answered or
// settled, then a conversion, a look (one for each folder named) or a
// restore, each run started on the host in the order of host_run.h, and the
// closing line said where it goes once the console is put back.
#pragma once

#include <span>
#include <string>

#include "app/host_start.h"

namespace migra::app {

// Runs migra with `words` (the arguments after the program's name) on
// `host`; the exit status.
int start(HostStart& host, std::span<const std::string> words);

}  // namespace migra::app
