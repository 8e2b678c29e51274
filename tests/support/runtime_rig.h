// A whole run-time over the real host, in-process: a scratch directory as the
// current directory (make_test_host), the file system and the directories
// behind fault injectors, a recorded display, a scripted keyboard, recorded
// program starts and standard streams held in memory. The one way the
// in-process tests put a run-time, or a file service, on the real host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/termination.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_programs.h"
#include "tests/support/faulty_directories.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace migra::testing {

class RuntimeRig {
 public:
  using Decorator = std::function<std::unique_ptr<FileSystem>(FileSystem& inner)>;

  struct Options {
    // Standard input and output are the console or redirected; redirected
    // input holds `input`.
    bool input_console = false;
    bool output_console = false;
    std::string input;
    // The host's environment entries.
    std::vector<Bytes> environment;
    // When given, goes over the fault injector.
    Decorator decorate;
    // The directory to work in, instead of a scratch directory of the rig's
    // own: for runs one after another on the same files.
    const ScratchDir* directory = nullptr;
    // What the command line chose.
    RunOptions run_options;
  };

  explicit RuntimeRig(Options options)
      : dir(directory_of(options.directory, own_dir_)),
        host(make_test_host(dir, std::move(options.environment))),
        faulty(std::make_unique<FaultyFileSystem>(host->files())),
        faulty_directories(host->directories()),
        streams(options.input_console, options.output_console, std::move(options.input)) {
    // The backup command copies, as the bundled interpreter would; past the
    // fault injector, which sees only the program's own calls.
    programs.copy_with = &host->files();
    if (options.decorate) decorator = options.decorate(*faulty);
    FileSystem& files = decorator ? *decorator : *faulty;
    rt = std::make_unique<Runtime>(
        Host{files, faulty_directories, host->environment(), streams, display, keyboard, programs},
        options.run_options);
  }
  explicit RuntimeRig(bool input_console = false, bool output_console = false,
                      std::string input = "", const Decorator& decorate = {})
      : RuntimeRig(
            Options{input_console, output_console, std::move(input), {}, decorate, nullptr, {}}) {}

  int run(const MainProgram& main_program) { return run_program(*rt, main_program); }
  int run(const MainProgram& main_program, SystemSettings& system) {
    return run_program(*rt, main_program, system);
  }

 private:
  static const ScratchDir& directory_of(const ScratchDir* given, std::optional<ScratchDir>& own) {
    if (given) return *given;
    own.emplace();
    return *own;
  }

  std::optional<ScratchDir> own_dir_;

 public:
  const ScratchDir& dir;
  std::unique_ptr<TestHost> host;
  std::unique_ptr<FaultyFileSystem> faulty;
  std::unique_ptr<FileSystem> decorator;
  FaultyDirectories faulty_directories;
  RecordingDisplay display;
  RecordingPrograms programs;
  ScriptedKeyboard keyboard;
  MemoryStreams streams;
  std::unique_ptr<Runtime> rt;
};

}  // namespace migra::testing
