// The page as a host: drive C: in memory with the data folder C:\KIVOTA,
// the environment the run is given, the standard streams on the page's
// screen, and the command interpreter's own code run in the page on the
// same files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/copy_services.h"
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

// The interpreter's names on the volume: an entry's place is its folded
// full path; the volume has no links.
class WebCopyNames : public interpreter::CopyNames {
 public:
  explicit WebCopyNames(MemoryVolume& volume) : volume_(volume) {}
  Result<interpreter::NamedEntry> resolve(const Bytes& path) override;
  bool is_directory(const interpreter::NamedEntry& entry, bool follow_link) override;

 private:
  MemoryVolume& volume_;
};

// The interpreter's copies on the volume: the copy's bytes take the
// destination's place whole at its commit, as a replacement's do
// (MemoryFileSystem::open_replacement); in the backed folder they are
// written there first, through the browser's write-then-swap, and a failed
// write is the commit's error, with nothing placed.
class WebCopies : public interpreter::Copies {
 public:
  explicit WebCopies(MemoryFileSystem& files) : files_(files) {}
  Result<std::unique_ptr<Replacement>> open_copy(const Bytes& path, HostHandle source) override;
  Result<uint64_t> copy_rest(HostHandle from, HostHandle to) override;

 private:
  MemoryFileSystem& files_;
};

// The command interpreter, run in the page: the interpreter's own code
// (interpreter/interpreter.h) on the volume's files, started with the
// command tail as the POSIX host starts its program (the tail's words), its
// messages on the page's standard output. With no standard input, a start
// without "/C" ends at its first prompt.
class WebPrograms : public Programs {
 public:
  WebPrograms(MemoryVolume& volume, MemoryFileSystem& files, Directories& directories,
              StandardStreams& output)
      : volume_(volume),
        files_(files),
        directories_(directories),
        names_(volume),
        copies_(files),
        output_(output) {}
  DosError run_and_wait(const Bytes& path, const Bytes& tail,
                        const std::vector<Bytes>& environment) override;
  DosError start_error(const Bytes& path) override;

 private:
  MemoryVolume& volume_;
  MemoryFileSystem& files_;
  Directories& directories_;
  WebCopyNames names_;
  WebCopies copies_;
  StandardStreams& output_;
};

// Everything the run is given, over one volume.
class WebHost {
 public:
  WebHost(MemoryVolume& volume, std::vector<Bytes> environment)
      : files_(volume),
        directories_(volume),
        environment_(std::move(environment)),
        programs_(volume, files_, directories_, streams_) {}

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
