// A whole run-time over the real POSIX host, in-process: a scratch directory
// as drive D: (current), the file system behind a fault injector, a recorded
// display, a scripted keyboard and standard streams held in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/posix/posix_host.h"
#include "runtime/runtime.h"
#include "runtime/termination.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_programs.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace migra::testing {

class RuntimeRig {
 public:
  static constexpr int kDriveD = 3;

  using Decorator = std::function<std::unique_ptr<FileSystem>(FileSystem& inner)>;

  // Standard input and output are the console or redirected; redirected
  // input holds `input`. A decorator, when given, goes over the fault
  // injector.
  explicit RuntimeRig(bool input_console = false, bool output_console = false,
                      std::string input = "", const Decorator& decorate = {})
      : streams(input_console, output_console, std::move(input)) {
    std::string message;
    host = posix::make_posix_host({"MIGRA_DRIVES=D=" + dir.path()}, "", message);
    host->directories().select_drive(kDriveD);
    faulty = std::make_unique<FaultyFileSystem>(host->files());
    if (decorate) decorator = decorate(*faulty);
    FileSystem& files = decorator ? *decorator : *faulty;
    rt = std::make_unique<Runtime>(
        Host{files, host->directories(), host->environment(), streams, display, keyboard,
             programs});
  }

  int run(const MainProgram& main_program) { return run_program(*rt, main_program); }
  int run(const MainProgram& main_program, SystemSettings& system) {
    return run_program(*rt, main_program, system);
  }

  ScratchDir dir;
  std::unique_ptr<posix::PosixHost> host;
  std::unique_ptr<FaultyFileSystem> faulty;
  std::unique_ptr<FileSystem> decorator;
  RecordingDisplay display;
  RecordingPrograms programs;
  ScriptedKeyboard keyboard;
  MemoryStreams streams;
  std::unique_ptr<Runtime> rt;
};

}  // namespace migra::testing
