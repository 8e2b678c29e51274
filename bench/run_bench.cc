// The whole run as a process on a data file of 233 full lines, against the
// same job done by a shell pipeline: cp for the backup, awk for the
// conversion, mv to put the result in place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Measures two ways of converting the same generated data, each started as a child process in its
// own scratch directory. The input is rewritten with the clock paused, because the previous
// iteration left converted data in its place, so the timed part runs from spawning the child to
// collecting its exit status. Any status other than 0 marks the benchmark as failed.
extern char** environ;

namespace {

constexpr int kLines = 233;

std::string data_file() {
  std::string bytes;
  for (int i = 0; i < kLines; ++i) {
    for (int c = 0; c < 242; ++c) bytes += (c % 23 < 15) ? static_cast<char>('A' + (c + i) % 26) : ' ';
    bytes += "\r\n";
  }
  return bytes;
}

class Scratch {
 public:
  Scratch() {
    path_ = (std::filesystem::temp_directory_path() / "migra-run-bench-XXXXXX").string();
    if (mkdtemp(path_.data()) == nullptr) path_.clear();
    std::ofstream(path_ + "/answer") << "y";
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  // The temporary stream closes at the end of the statement, so the bytes are handed to the system
  // before a child opens the file.
  void reset(const std::string& bytes) const {
    std::ofstream(path_ + "/KIVOTA.DAT", std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  std::string path_;
};

// Runs argv in `dir` with standard input from `input` and output discarded;
// returns the exit status.
int run(const std::string& dir, const std::string& input, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order added: `input` is opened before the change to
  // `dir`, so a relative path would resolve against the parent's directory.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no terminal: headless
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // If the spawn fails, -1 stays here; its low seven bits are not zero, so WIFEXITED is false and
  // the result is -1, as for a child killed by a signal.
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Arrays s, w and n hold each field's 1-based start, old width and new width. The fifth field, at
// column 102, grows from 2 to 3, and the whole line from 242 to 270 characters. No single quote
// may appear here, since the shell script wraps the text in them.
const char kAwkConversion[] =
    "BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\";"
    " split(\"1 23 39 78 102 104 110 126 165 204\", s, \" \");"
    " split(\"22 16 39 24 2 6 16 39 39 39\", w, \" \");"
    " split(\"22 16 39 24 3 10 39 39 39 39\", n, \" \") }"
    " { out = \"\"; for (i = 1; i <= 10; i++) { f = substr($0, s[i], w[i]);"
    " sub(/ +$/, \"\", f); sub(/^ +/, \"\", f); out = out sprintf(\"%-\" n[i] \"s\", f) }"
    " print out }";

void BM_MigraProcess(benchmark::State& state) {
  Scratch dir;
  const std::string bytes = data_file();
  const std::string migra = std::string(MIGRA_BINARY_DIR) + "/migra";
  for (auto _ : state) {
    state.PauseTiming();
    dir.reset(bytes);
    state.ResumeTiming();
    if (run(dir.path(), dir.path() + "/answer", {migra}) != 0) state.SkipWithError("migra failed");
  }
}
BENCHMARK(BM_MigraProcess)->Unit(benchmark::kMillisecond);

void BM_ShellPipeline(benchmark::State& state) {
  Scratch dir;
  const std::string bytes = data_file();
  // Joined by &&, a failing step stops the rest and gives the shell a nonzero status.
  const std::string script = std::string("cp KIVOTA.DAT KIVOTA.OLD && awk '") + kAwkConversion +
                             "' KIVOTA.DAT > KIVOTA.NEW && mv KIVOTA.NEW KIVOTA.DAT";
  for (auto _ : state) {
    state.PauseTiming();
    dir.reset(bytes);
    state.ResumeTiming();
    if (run(dir.path(), "/dev/null", {"/bin/sh", "-c", script}) != 0) {
      state.SkipWithError("pipeline failed");
    }
  }
}
BENCHMARK(BM_ShellPipeline)->Unit(benchmark::kMillisecond);

}  // namespace
