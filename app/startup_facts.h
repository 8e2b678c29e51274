// What a modern host reports to the start-up checks. The host stands in for a
// system recent enough for the program, and memory, stack and text storage
// come from the process's own heap and stack as the program needs them, so
// every check passes.
#pragma once

#include "runtime/startup.h"

namespace migra::app {

class HostStartupFacts : public StartupFacts {
 public:
  // The system version the host stands in for.
  static constexpr SystemVersion kVersion{5, 0};

  SystemVersion system_version() override { return kVersion; }
  bool stack_placed() override { return true; }
  bool floating_point_started() override { return true; }
  MemoryGrant take_memory() override { return MemoryGrant::kTaken; }
  bool room_for_stack() override { return true; }
  bool room_for_text_storage() override { return true; }
};

}  // namespace migra::app
