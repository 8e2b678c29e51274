// One run of the program: the host services it stands on and the run-time
// services built over them.
#pragma once

#include <string>
#include <utility>

#include "runtime/console.h"
#include "runtime/directories.h"
#include "runtime/display.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/inspection.h"
#include "runtime/keyboard.h"
#include "runtime/locks.h"
#include "runtime/string_space.h"
#include "runtime/system.h"

namespace migra {

struct Host {
  FileSystem& files;
  Directories& directories;
  Environment& environment;
  StandardStreams& streams;
  Display& display;
  Keyboard& keyboard;
  Programs& programs;
};

// What a start of the program does.
enum class RunMode {
  kConvert,  // the conversion run, on the screen
  kCheck,    // a read-only check that tells what a run would do
  kRestore,  // the backup put back in the data file's place
};

// What became of the directory that KIVOTA names.
enum class NamedDirectory {
  kUsed,        // entered (or none is named)
  kMade,        // missing; the dialogue made it, and the run stayed where it was
  kNotMade,     // missing, and not made
  kNotEntered,  // there, but it could not be entered
  kWouldAsk,    // for a check: missing, so a run offers to make it
};

// Whose words the texts use where they name an option or a command line:
// the POSIX host's ("--large"), Windows' ("/large"), or the page's, which has
// no command line (the switch to turn on, the button to press, what to pick).
enum class Conventions { kPosix, kWindows, kPage };

// What the command line chose for a run.
struct RunOptions {
  // The module string space's ceiling lifted to StringSpace::kLargeCeiling,
  // so that a data file of up to 501 full lines converts.
  bool large = false;
  RunMode mode = RunMode::kConvert;
  // KIVOTA holds the data directory named on the command line, which must
  // be one that can be entered: it is never offered for creation.
  bool directory_given = false;
  // An LF alone ends a line of the data file, as CR LF does (--lf).
  bool lf = false;
  // The words of the texts that name an option or a command line.
  Conventions conventions = Conventions::kPosix;
};

struct Runtime {
  explicit Runtime(const Host& h, RunOptions options = {})
      : host(h),
        options(std::move(options)),
        strings(this->options.large ? StringSpace::kLargeCeiling : StringSpace::kCeiling),
        console(h.display, h.keyboard, h.streams),
        files(h.files, h.directories, strings),
        inspection(h.files, files),
        directories(h.directories),
        locks(h.directories),
        environment(h.environment) {
    files.set_lf_ends_lines(this->options.lf);
  }

  Host host;
  RunOptions options;
  ErrorState errors;
  Strings strings;
  Console console;
  FileService files;
  InspectionService inspection;
  DirectoryService directories;
  LockService locks;
  EnvironmentService environment;
  // Whether the run ended in the key wait after a fatal report.
  bool ended_in_key_wait = false;
  // How the run ended, in one line without a line end (ASCII), which the
  // host writes once the console is put back; empty when it has nothing to
  // say.
  std::string outcome;
  // What became of the directory that KIVOTA names: where it was not used,
  // the run worked in the current directory, which the closing line then
  // names instead.
  NamedDirectory named_directory = NamedDirectory::kUsed;
};

}  // namespace migra
