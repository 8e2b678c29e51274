// The page as a host: drive C: in memory with the data folder C:\KIVOTA,
// the environment the run is given, the standard streams on the page's
// screen, and the command interpreter run in the page on the same files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web/memory_files.h"
#include "platform/web/web_console.h"
#include "runtime/system.h"

namespace migra::web {

// The data folder, and the interpreter COMSPEC names.
inline constexpr std::string_view kDataFolder = "C:\\KIVOTA";
inline constexpr std::string_view kInterpreter = "C:\\COMMAND.COM";

class WebEnvironment : public Environment {
 public:
  explicit WebEnvironment(std::vector<Bytes> entries) : entries_(std::move(entries)) {}
  const std::vector<Bytes>& entries() const override { return entries_; }

 private:
  std::vector<Bytes> entries_;
};

// Standard input and output are the page's console: what is written past
// the console goes to its screen as the system's output, or, while no screen
// is shown (a look, a restore), is kept as lines for the page.
class WebStreams : public StandardStreams {
 public:
  bool input_is_console() override { return true; }
  bool output_is_console() override { return true; }
  bool read_input_byte(uint8_t&) override { return false; }
  void write_output(const uint8_t* buf, size_t n) override {
    const std::string_view text(reinterpret_cast<const char*>(buf), n);
    if (screen_ != nullptr) {
      screen_->teletype(text);
    } else {
      kept_ += text;
    }
  }

  // The screen that output goes to from now on; nullptr: none.
  void show_on(WebDisplay* screen) { screen_ = screen; }
  // What was written while no screen was shown.
  const Bytes& kept() const { return kept_; }

 private:
  WebDisplay* screen_ = nullptr;
  Bytes kept_;
};

// The command interpreter, run in the page: "/C COPY source [destination]"
// on the volume's files, with the interpreter's messages on the screen.
// EXIT and a blank line do nothing; any other command is a bad one.
class WebPrograms : public Programs {
 public:
  WebPrograms(MemoryVolume& volume, StandardStreams& output) : volume_(volume), output_(output) {}
  DosError run_and_wait(const Bytes& path, const Bytes& tail,
                        const std::vector<Bytes>& environment) override;
  DosError start_error(const Bytes& path) override;

 private:
  void copy(std::string_view arguments);
  void line(std::string_view text);

  MemoryVolume& volume_;
  StandardStreams& output_;
};

// Everything the run is given, over one volume.
class WebHost {
 public:
  WebHost(MemoryVolume& volume, std::vector<Bytes> environment)
      : files_(volume),
        directories_(volume),
        environment_(std::move(environment)),
        programs_(volume, streams_) {}

  FileSystem& files() { return files_; }
  Directories& directories() { return directories_; }
  Environment& environment() { return environment_; }
  WebStreams& streams() { return streams_; }
  Programs& programs() { return programs_; }

 private:
  MemoryFileSystem files_;
  MemoryDirectories directories_;
  WebEnvironment environment_;
  WebStreams streams_;
  WebPrograms programs_;
};

}  // namespace migra::web
