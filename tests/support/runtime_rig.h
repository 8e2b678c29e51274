// A whole run-time over the real host, in-process: a scratch directory as the
// current directory, the file system behind a fault injector, a recorded
// display, a scripted keyboard and standard streams held in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "runtime/termination.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_programs.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace migra::testing {

class RuntimeRig {
 public:
  using Decorator = std::function<std::unique_ptr<FileSystem>(FileSystem& inner)>;

  // Standard input and output are the console or redirected; redirected
  // input holds `input`. A decorator, when given, goes over the fault
  // injector.
  explicit RuntimeRig(bool input_console = false, bool output_console = false,
                      std::string input = "", const Decorator& decorate = {})
      : streams(input_console, output_console, std::move(input)) {
    host = make_test_host(dir);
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
  std::unique_ptr<TestHost> host;
  std::unique_ptr<FaultyFileSystem> faulty;
  std::unique_ptr<FileSystem> decorator;
  RecordingDisplay display;
  RecordingPrograms programs;
  ScriptedKeyboard keyboard;
  MemoryStreams streams;
  std::unique_ptr<Runtime> rt;
};

}  // namespace migra::testing
