// The start of the program: the checks that stop it before the run begins,
// with their texts and exit statuses, and the system settings that it takes
// over for its run and puts back at every end.
//
// The checks come in two groups, in this order: check_system before the
// program sets anything up, check_memory once the console is set up.
#pragma once

#include <optional>

#include "runtime/display.h"
#include "runtime/system.h"

namespace migra {

struct SystemVersion {
  int major = 0;
  int minor = 0;
};

// How the system answered the program's request for the memory it offers.
enum class MemoryGrant {
  kTaken,
  kArenaDestroyed,  // the system reports its memory control blocks destroyed
  kTooLittle,       // refused for lack of memory the size it had just offered
  kRefused,         // refused for another reason
};

// What the host reports about the start of the program.
class StartupFacts {
 public:
  virtual ~StartupFacts() = default;

  virtual SystemVersion system_version() = 0;
  // Whether the stack can be placed in the data area.
  virtual bool stack_placed() = 0;
  // Whether the floating-point support starts.
  virtual bool floating_point_started() = 0;
  virtual MemoryGrant take_memory() = 0;
  // Whether there is room for the program's stack.
  virtual bool room_for_stack() = 0;
  // Whether each text storage area gets room, at least 128 bytes.
  virtual bool room_for_text_storage() = 0;
};

// The settings of the system that the program replaces for its run: its own
// handling of the break keys and of the signals that end it.
class SystemSettings {
 public:
  virtual ~SystemSettings() = default;

  // Saves the settings in force and puts the program's own in their place.
  virtual void take_over() = 0;
  // Puts back what take_over saved. Safe to call more than once.
  virtual void put_back() = 0;
};

// The version, the stack and the floating point. Empty when the start goes
// on; otherwise the exit status, after the failure's text has gone to
// standard output.
std::optional<int> check_system(StartupFacts& facts, StandardStreams& out);

// The memory, the room for the stack and for the text storage. The same
// result as check_system. The display, when given, is the one set up before
// these checks: it is told before a failure's text goes out past it.
std::optional<int> check_memory(StartupFacts& facts, StandardStreams& out,
                                Display* display = nullptr);

}  // namespace migra
