// The Windows host as the entry program starts on it (app/host_start.h):
// the host over the process's environment, the console control events, the
// console window with its held last screen, and the standard handles. Built
// into migra.exe beside its wmain, not into the host's library: the host
// does not depend on the entry program.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/host_start.h"

namespace migra::windows {

class WindowsStart final : public app::HostStart {
 public:
  // Notes whether the console window was made for this program alone, as
  // it is started: by double-click, not from cmd.exe.
  WindowsStart();

  app::Conventions conventions() const override { return app::Conventions::kWindows; }
  app::PathKind path_kind(const std::string& path) override;
  std::string kivota() override;
  std::unique_ptr<app::HostRun> make_run(const std::string* kivota, std::string& message) override;
  app::HostCleanups cleanups() override;
  std::unique_ptr<SystemSettings> system_settings() override;
  app::HostConsole console() override;
  std::string current_directory() override;
  void keep_starting_directory() override;
  bool back_to_starting_directory() override;
  bool write(app::AnswerStream stream, const std::string& text) override;
  void hold_last_screen(const std::string& said, bool ended_in_key_wait) override;

 private:
  DWORD on_console_;
  // The directory the program started in; empty where it could not be read.
  std::wstring start_;
};

}  // namespace migra::windows
