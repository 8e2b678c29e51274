// The POSIX host as the entry program starts on it (app/host_start.h): the
// host over the process's environment, the program's signal handling, the
// terminal, and the standard descriptors. Built into the program beside its
// main, not into the host's library: the host does not depend on the entry
// program.
#pragma once

#include <memory>
#include <string>

#include "app/host_start.h"

namespace migra::posix {

class PosixStart final : public app::HostStart {
 public:
  // `envp`: the process's environment, as main gets it.
  explicit PosixStart(char** envp) : envp_(envp) {}

  app::Conventions conventions() const override { return app::Conventions::kPosix; }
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
  std::string closing_text(app::AnswerStream stream, const std::string& line) override;

 private:
  char** envp_;
  // The directory the program started in, open; -1 where it could not be
  // opened (nothing to go back to).
  int start_ = -1;
};

}  // namespace migra::posix
