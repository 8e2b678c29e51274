// The page as the entry program starts on it (app/host_start.h): the host
// over the in-memory drive C: with its data folder C:\KIVOTA, the page's
// screen and keys as the console, and the program's answers (the closing
// line, a look's verdict) kept for the page. Built into the page's program
// beside its entry functions (main.cc), not into the host's library: the
// host does not depend on the entry program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/host_start.h"
#include "platform/web/memory_files.h"

namespace migra::web {

class WebStart final : public app::HostStart {
 public:
  // `picked`: what the user picked, as the closing line names it: the data
  // folder, or the file that the page put in C:\KIVOTA (`picked_file`). Each
  // start begins at the root of the drive.
  WebStart(MemoryVolume& volume, std::string picked, bool picked_file);

  app::Conventions conventions() const override { return app::Conventions::kPage; }
  app::PathKind path_kind(const std::string& path) override;
  std::string kivota() override;
  std::unique_ptr<app::HostRun> make_run(const std::string* kivota, std::string& message) override;
  // Nothing ends the page's program from outside.
  app::HostCleanups cleanups() override { return {nullptr, nullptr}; }
  std::unique_ptr<SystemSettings> system_settings() override;
  app::HostConsole console() override;
  std::string current_directory() override;
  void keep_starting_directory() override { start_ = volume_.current(); }
  bool back_to_starting_directory() override;
  bool write(app::AnswerStream stream, const std::string& text) override;

  // What the program wrote to its standard streams as the answer: the
  // closing line, a look's verdict.
  const std::string& answered() const { return answered_; }
  // What the runs wrote past the console while no screen was shown (a
  // look's report of an error it met).
  const Bytes& kept() const { return kept_; }

 private:
  MemoryVolume& volume_;
  std::string picked_;
  bool picked_file_;
  std::vector<Bytes> start_;
  std::string answered_;
  Bytes kept_;
};

}  // namespace migra::web
