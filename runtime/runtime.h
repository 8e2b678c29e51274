// One run of the program: the host services it stands on and the run-time
// services built over them.
#pragma once

#include "runtime/console.h"
#include "runtime/directories.h"
#include "runtime/display.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/keyboard.h"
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

struct Runtime {
  explicit Runtime(const Host& h)
      : host(h),
        console(h.display, h.keyboard, h.streams),
        files(h.files, h.directories, strings),
        directories(h.directories),
        environment(h.environment) {}

  Host host;
  ErrorState errors;
  Strings strings;
  Console console;
  FileService files;
  DirectoryService directories;
  EnvironmentService environment;
};

}  // namespace migra
