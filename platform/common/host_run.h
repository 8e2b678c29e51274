// The end of each host's start-up, written once: the memory checks with the
// console set up, the standard streams as the console takes them, the
// run-time over the host's services and its console, and the run.
#pragma once

#include <optional>

#include "platform/common/console_devices.h"
#include "runtime/runtime.h"
#include "runtime/startup.h"
#include "runtime/system.h"
#include "runtime/termination.h"

namespace migra::common {

// The system services of a host, as both hosts give them.
struct HostServices {
  FileSystem& files;
  Directories& directories;
  Environment& environment;
  StandardStreams& streams;
  Programs& programs;
};

// The services of `host` (a PosixHost, a WindowsHost).
template <typename AnyHost>
HostServices services_of(AnyHost& host) {
  return {host.files(), host.directories(), host.environment(), host.streams(), host.programs()};
}

// How a run ended: its exit status, and whether it ended waiting for a key
// after a fatal report.
struct RunEnd {
  int status = 0;
  bool ended_in_key_wait = false;
};

// Runs `main_program` with `options` on `host` and the console `devices`,
// once `settings` (the break keys, the termination cleanups) are taken over.
// `refused` is the host's refusal of a console too small (its exit status),
// which ends the start as a failed memory check does. `settings` and the
// console are put back at every end.
RunEnd run_on_host(HostServices host, ConsoleDevices& devices, std::optional<int> refused,
                   StartupFacts& facts, SystemSettings& settings, const RunOptions& options,
                   const MainProgram& main_program);

}  // namespace migra::common
