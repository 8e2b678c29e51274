// What the entry program asks of the host it starts on (start.h). Each host
// gives it in its own way, beside its main: nothing here is a system's type.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/host_run.h"
#include "runtime/startup.h"

namespace migra::app {

// The host's services for one run, over that run's environment.
class HostRun {
 public:
  virtual ~HostRun() = default;

  virtual HostServices services() = 0;
};

// A run's host over one of the hosts' own (a PosixHost, a WindowsHost), which
// it owns.
template <typename AnyHost>
class HostRunOver : public HostRun {
 public:
  explicit HostRunOver(std::unique_ptr<AnyHost> host) : host_(std::move(host)) {}
  HostServices services() override { return services_of(*host_); }

 private:
  std::unique_ptr<AnyHost> host_;
};

// The cleanups of a termination (a signal, a console close) that the host
// offers; each is safe in a signal handler. The entry program registers
// those that the mode needs.
struct HostCleanups {
  void (*remove_new_files)();  // the half-written new files of the run
  void (*restore_console)();   // the console as it was before the run
};

class HostStart {
 public:
  virtual ~HostStart() = default;

  // How the host's command line is written.
  virtual Conventions conventions() const = 0;
  // What `path` names.
  virtual PathKind path_kind(const std::string& path) = 0;

  // The data directory as the user named it without a directory word, which
  // the closing line names (UTF-8): KIVOTA's value in the process's
  // environment, as the host gave it (on the page, which has no environment
  // of the user's, the folder or the file as the user picked it); empty
  // where there is none.
  virtual std::string kivota() = 0;
  // The host over the process's environment, with KIVOTA naming `kivota`,
  // where given, in the place of every entry the host reads as KIVOTA's;
  // nullptr, with the reason in `message`, where it cannot be made.
  virtual std::unique_ptr<HostRun> make_run(const std::string* kivota, std::string& message) = 0;

  virtual HostCleanups cleanups() = 0;
  // The system settings that a run takes over: the break keys and the
  // signals or console events that end the program.
  virtual std::unique_ptr<SystemSettings> system_settings() = 0;
  virtual HostConsole console() = 0;

  // The current directory, as the closing line names it.
  virtual std::string current_directory() = 0;
  // Keeps the current directory, and goes back to it; false where going
  // back failed and the next folder could not be looked at from there.
  virtual void keep_starting_directory() = 0;
  virtual bool back_to_starting_directory() = 0;

  // Writes text to a standard stream; false when it could not all be
  // written.
  virtual bool write(AnswerStream stream, const std::string& text) = 0;
  // The closing line as it goes to `stream` (on a terminal, broken at blanks
  // before its last column).
  virtual std::string closing_text(AnswerStream /*stream*/, const std::string& line) {
    return line;
  }
  // The end of a conversion or of an answer to the command line, before its
  // closing line is written: a window opened for the program alone keeps its
  // last screen until a key is pressed, with `said` (the closing line, or
  // empty) below it. `ended_in_key_wait`: the run ended waiting for a key
  // after a fatal report.
  virtual void hold_last_screen(const std::string& /*said*/, bool /*ended_in_key_wait*/) {}
};

}  // namespace migra::app
