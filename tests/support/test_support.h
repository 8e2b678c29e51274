// Helpers shared by the tests: scratch directories, whole-file access and a
// bounded poll.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace migra::testing {

// A new empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// The working directory when it is made, gone back to when it goes: a test
// that moves the process cannot leave the rest of the binary elsewhere,
// however it ends.
class KeptWorkingDirectory {
 public:
  KeptWorkingDirectory();
  ~KeptWorkingDirectory();
  KeptWorkingDirectory(const KeptWorkingDirectory&) = delete;
  KeptWorkingDirectory& operator=(const KeptWorkingDirectory&) = delete;

 private:
  std::string path_;
};

// The whole content of a file as bytes; throws when it cannot be read.
std::string read_file(const std::string& path);
// Writes bytes to a file, replacing it; throws on failure.
void write_file(const std::string& path, const std::string& bytes);
// The names in a directory, "." and ".." left out.
std::set<std::string> directory_entries(const std::string& dir);
// `sentence` with KIVOTA.DAT and KIVOTA.OLD spelled as `dir` spells the one
// entry of each name in any case, where it holds exactly one: the names as
// MIGRA's sentences give them.
std::string spelled_as_in(const std::string& dir, std::string sentence);
// Whether a file system entry of that path exists (no symlink followed).
bool path_exists(const std::string& path);
// Sets back the last-written time of every regular file in `dir` whose name
// holds `part` by `seconds`: files a run left long ago.
void age_files(const std::string& dir, const std::string& part, int seconds);

// Asks `done` every `step` until it holds (true) or `limit` has passed
// (false): a wait for something outside the test, where there is no
// program's output to read (ChildSession::wait_until reads that).
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(10));

// The number of the run-time error that the operation raised, or 0.
int error_of(const std::function<void()>& operation);

}  // namespace migra::testing
