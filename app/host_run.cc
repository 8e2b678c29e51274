#include "app/host_run.h"

#include "app/console_streams.h"
#include "app/startup_facts.h"
#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"
#include "platform/common/termination_cleanups.h"

namespace migra::app {

using common::add_termination_cleanup;
using common::ConsoleDevices;
using common::HeadlessDisplay;
using common::NoKeyboard;

std::string with_new_files_left(std::string outcome, const std::vector<Bytes>& left) {
  if (left.empty() || outcome.empty()) return outcome;
  // A new file holds a copy of data that is also in the data file or its
  // backup, or converted lines that have not taken the data file's place:
  // removing it loses nothing.
  outcome += left.size() == 1 ? "; MIGRA could not remove its new file "
                              : "; MIGRA could not remove its new files ";
  for (size_t i = 0; i < left.size(); ++i) {
    if (i > 0) outcome += i + 1 == left.size() ? " and " : ", ";
    outcome += left[i];
  }
  outcome += left.size() == 1 ? ": remove it once the folder can be written again (nothing "
                                "is lost with it)"
                              : ": remove them once the folder can be written again (nothing "
                                "is lost with them)";
  return outcome;
}

namespace {

// What both kinds of run do first: the system checks, then the termination
// cleanups and the take-over of `settings`; the status of a failed check.
std::optional<int> begin_run(HostStartupFacts& facts, HostServices host,
                             TerminationCleanups cleanups, SystemSettings& settings) {
  if (std::optional<int> status = check_system(facts, host.streams)) return status;
  for (void (*cleanup)() : cleanups) add_termination_cleanup(cleanup);
  settings.take_over();
  return std::nullopt;
}

// The run on the run-time made for it, and how it ended.
RunEnd end_of_run(Runtime& rt, const MainProgram& main_program, SystemSettings& settings) {
  const int status = run_program(rt, main_program, settings);
  return {status, rt.ended_in_key_wait, with_new_files_left(rt.outcome, rt.files.new_files_left()),
          rt.named_directory};
}

}  // namespace

RunEnd run_on_host(HostServices host, TerminationCleanups cleanups, SystemSettings& settings,
                   HostConsole console, const RunOptions& options,
                   const MainProgram& main_program) {
  HostStartupFacts facts;
  if (std::optional<int> status = begin_run(facts, host, cleanups, settings)) {
    return {*status, false, {}, {}};
  }

  ConsoleDevices devices = console.open();
  if (devices.too_small && host.streams.output_is_console()) {
    console.tell_too_small(*devices.too_small);
  }
  if (std::optional<int> status = check_memory(facts, host.streams, devices.display.get())) {
    devices.display->restore();
    devices.keyboard->restore();
    settings.put_back();
    return {*status, false, {}, {}};
  }

  // Standard input is the console, but the console could not be taken over
  // for the keyboard: keys are then read from standard input as bytes, as
  // when it is redirected, rather than waited for from a keyboard that has
  // none. On a console that cannot address the cursor or is too small to
  // draw on, text goes out as lines.
  ConsoleStreams streams(host.streams, !devices.on_console, devices.line_output,
                         std::move(devices.line_columns));
  Runtime rt(Host{host.files, host.directories, host.environment, streams, *devices.display,
                  *devices.keyboard, host.programs},
             options);
  return end_of_run(rt, main_program, settings);
}

RunEnd run_without_console(HostServices host, TerminationCleanups cleanups,
                           SystemSettings& settings, const RunOptions& options,
                           const MainProgram& main_program) {
  HostStartupFacts facts;
  if (std::optional<int> status = begin_run(facts, host, cleanups, settings)) {
    return {*status, false, {}, {}};
  }
  HeadlessDisplay display;
  NoKeyboard keyboard;
  if (std::optional<int> status = check_memory(facts, host.streams, &display)) {
    settings.put_back();
    return {*status, false, {}, {}};
  }
  // Standard output counts as redirected, so that nothing is drawn and any
  // report goes out as lines.
  ConsoleStreams streams(host.streams, true, true);
  Runtime rt(Host{host.files, host.directories, host.environment, streams, display, keyboard,
                  host.programs},
             options);
  return end_of_run(rt, main_program, settings);
}

}  // namespace migra::app
