// The performance targets, each measured as a ratio side by side in the same
// run: the whole run against the least two programs must do for the same
// job, the second making the backup (bench/migra_floor_two.cc), against the
// least one process must do (bench/migra_floor.cc) and against a shell
// pipeline, the
// largest data file (--large) against the largest without it, the run
// answered with N against a program that does nothing, and the key waits
// of the real program on a pseudo-terminal with nothing typed. Each benchmark
// reports its ratio (or figure) next to its target; a target that is not met
// is reported, never failed on: the figures depend on the machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 233;
// Pairs of runs per ratio: the medians of this many alternating runs.
constexpr int kRounds = 41;

std::string built(const std::string& name) { return std::string(MIGRA_BINARY_DIR) + "/" + name; }

std::string data_file(int lines = kLines) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    for (int c = 0; c < 242; ++c)
      bytes += (c % 23 < 15) ? static_cast<char>('A' + (c + i) % 26) : ' ';
    bytes += "\r\n";
  }
  return bytes;
}

using migra::testing::ChildStream;
using migra::testing::ProcessSpec;
using migra::testing::ScratchDir;

// A scratch directory with the answers to the question, "yes" and "no".
class Scratch : public ScratchDir {
 public:
  Scratch() {
    migra::testing::write_file(file("yes"), "y");
    migra::testing::write_file(file("no"), "n");
  }
  // Puts the old data file back, and on the disk, with no backup beside it
  // (the run refuses two backups whose names differ only in case): a run's
  // own syncs then do not also pay for writing what the benchmark set up.
  void reset(const std::string& bytes) const {
    for (const char* backup : {"KIVOTA.OLD", "kivota.OLD"}) ::unlink(file(backup).c_str());
    migra::testing::write_file(file("KIVOTA.DAT"), bytes);
    for (const std::string& entry : {file("KIVOTA.DAT"), path()}) {
      const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  }
};

// Runs argv in `dir` with standard input from `input`, output and errors
// (the closing line) discarded and no terminal; the wall time from the start
// to the end, in milliseconds.
double timed_run(const std::string& dir, const std::string& input, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = args.at(0);
  spec.args.assign(args.begin() + 1, args.end());
  for (char** e = environ; *e; ++e) spec.env.emplace_back(*e);
  spec.directory = dir;
  spec.input_from = ChildStream::file(input, O_RDONLY);
  spec.output_to = spec.errors_to = ChildStream::null_device(O_WRONLY);
  const auto start = Clock::now();
  const migra::testing::ChildExit end =
      migra::testing::reap_child(migra::testing::spawn_child(spec));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return end.status == 0 ? ms : -1;
}

// A run on the old data file put back afresh, answered with "yes" or "no".
double fresh_run(const Scratch& dir, const std::string& bytes, const std::string& answer,
                 std::vector<std::string> args) {
  dir.reset(bytes);
  return timed_run(dir.path(), dir.file(answer), std::move(args));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `a` and `b` alternately and reports the ratio of their medians.
template <class A, class B>
void ratio(benchmark::State& state, double target, A a, B b) {
  for (auto _ : state) {
    std::vector<double> as, bs;
    for (int i = 0; i < kRounds; ++i) {
      const double ta = a(), tb = b();
      if (ta < 0 || tb < 0) {
        state.SkipWithError("a run failed");
        return;
      }
      as.push_back(ta);
      bs.push_back(tb);
    }
    state.counters["a_ms"] = median(as);
    state.counters["b_ms"] = median(bs);
    state.counters["ratio"] = median(as) / median(bs);
    state.counters["target"] = target;
    state.counters["met"] = median(as) / median(bs) <= target ? 1 : 0;
  }
}

const char kAwkConversion[] =
    "BEGIN { RS = \"\\r\\n\"; ORS = \"\\r\\n\";"
    " split(\"1 23 39 78 102 104 110 126 165 204\", s, \" \");"
    " split(\"22 16 39 24 2 6 16 39 39 39\", w, \" \");"
    " split(\"22 16 39 24 3 10 39 39 39 39\", n, \" \") }"
    " { out = \"\"; for (i = 1; i <= 10; i++) { f = substr($0, s[i], w[i]);"
    " sub(/ +$/, \"\", f); sub(/^ +/, \"\", f); out = out sprintf(\"%-\" n[i] \"s\", f) }"
    " print out }";

// a: the whole run, answered with Y, backup included. b: the same job's
// unavoidable work in two programs of the run's shape, the second started for
// the backup, with the same syncs (migra_floor_two).
void BM_WholeRunAgainstTwoProgramFloor(benchmark::State& state) {
  Scratch dir;
  const std::string bytes = data_file();
  ratio(
      state, 1.3, [&] { return fresh_run(dir, bytes, "yes", {built("migra")}); },
      [&] { return fresh_run(dir, bytes, "no", {built("bench/migra_floor_two")}); });
}
BENCHMARK(BM_WholeRunAgainstTwoProgramFloor)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// a: the whole run. b: the same job's unavoidable work in one process, with
// the same syncs (migra_floor).
void BM_WholeRunAgainstFloor(benchmark::State& state) {
  Scratch dir;
  const std::string bytes = data_file();
  ratio(
      state, 2.0, [&] { return fresh_run(dir, bytes, "yes", {built("migra")}); },
      [&] { return fresh_run(dir, bytes, "no", {built("bench/migra_floor")}); });
}
BENCHMARK(BM_WholeRunAgainstFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline copies to the name the backup command gives, kivota.OLD: a
// second name in other letters beside it would make the run refuse.
// a: the whole run. b: the same job as a shell pipeline: cp for the backup,
// awk for the conversion, mv to put the result in place.
void BM_WholeRunAgainstPipeline(benchmark::State& state) {
  Scratch dir;
  const std::string bytes = data_file();
  const std::string script = std::string("cp KIVOTA.DAT kivota.OLD && awk '") + kAwkConversion +
                             "' KIVOTA.DAT > KIVOTA.NEW && mv KIVOTA.NEW KIVOTA.DAT";
  ratio(
      state, 0.55, [&] { return fresh_run(dir, bytes, "yes", {built("migra")}); },
      [&] {
        return fresh_run(dir, bytes, "no", {"/bin/sh", "-c", script});
      });
}
BENCHMARK(BM_WholeRunAgainstPipeline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// a: the whole run with --large on 501 full lines, the most it converts.
// b: the whole run on 233 full lines, the most that converts without it.
// (The memory of the lines is measured in-process: BM_LoadConvertWrite.)
void BM_LargeRunAgainstDefaultRun(benchmark::State& state) {
  constexpr int kLargeLines = 501;
  Scratch large_dir, default_dir;
  const std::string large_bytes = data_file(kLargeLines), default_bytes = data_file();
  ratio(
      state, 2.5,
      [&] {
        return fresh_run(large_dir, large_bytes, "yes", {built("migra"), "--large"});
      },
      [&] { return fresh_run(default_dir, default_bytes, "yes", {built("migra")}); });
}
BENCHMARK(BM_LargeRunAgainstDefaultRun)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// a: the run answered with N. b: a program that exits at once, built and
// linked as migra is.
void BM_AnsweredNoAgainstNothing(benchmark::State& state) {
  Scratch dir;
  dir.reset(data_file());
  ratio(
      state, 1.5, [&] { return timed_run(dir.path(), dir.file("no"), {built("migra")}); },
      [&] { return timed_run(dir.path(), dir.file("no"), {built("bench/migra_true")}); });
}
BENCHMARK(BM_AnsweredNoAgainstNothing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ key waits

// The built migra on a pseudo-terminal as its controlling terminal, started
// by the tests' child core. A thread answers the cursor position query and
// reads everything it writes.
class OnTerminal {
 public:
  OnTerminal(const std::string& dir, const std::vector<std::string>& env) : terminal_(80, 25) {
    ProcessSpec spec;
    spec.program = built("migra");
    spec.env = env;
    spec.directory = dir;
    spec.controlling_terminal = terminal_.slave();
    spec.input_from = spec.output_to = spec.errors_to = ChildStream::descriptor(terminal_.slave());
    pid_ = migra::testing::spawn_child(spec);
    reader_ = std::thread([this] { read_all(); });
  }
  ~OnTerminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      migra::testing::reap_child(pid_);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  bool started() const { return pid_ > 0; }

  // Waits until the output so far holds `text`.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (output_contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The voluntary context switches of the program so far: its wake-ups.
  long wakeups() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
  }
  // Wake-ups a second over `span` with nothing typed.
  double wakeups_per_second(std::chrono::milliseconds span) {
    const long before = wakeups();
    std::this_thread::sleep_for(span);
    return static_cast<double>(wakeups() - before) / (static_cast<double>(span.count()) / 1000);
  }
  void type(const std::string& keys) { migra::testing::write_all_to(terminal_.master(), keys); }
  void signal(int sig) { ::kill(pid_, sig); }
  // Waits for the end; the milliseconds from `since`, or -1.
  double ended_after(Clock::time_point since) {
    for (int i = 0; i < 5000; ++i) {
      if (migra::testing::try_reap_child(pid_)) {
        ended_ = true;
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
  }

 private:
  bool output_contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.find(text) != std::string::npos;
  }
  void read_all() {
    bool answered = false;
    char buf[4096];
    while (!stop_) {
      pollfd pfd{terminal_.master(), POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const ssize_t n = ::read(terminal_.master(), buf, sizeof buf);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<size_t>(n));
      if (!answered && output_.find("\x1b[6n") != std::string::npos) {
        answered = true;
        migra::testing::write_all_to(terminal_.master(), "\x1b[1;1R");
      }
    }
  }

  migra::testing::PseudoTerminal terminal_;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

constexpr std::chrono::milliseconds kIdleSpan{3000};

// The three key waits of the program with nothing typed: at the introduction,
// in the data-directory dialogue and after a fatal report. Wake-ups a second
// (target: at most 2), how soon a typed key ends the wait (at most 10 ms),
// and how soon SIGTERM and SIGHUP end the program while it waits.
void BM_IdleKeyWaits(benchmark::State& state) {
  Scratch dir;
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm",
                                        "KIVOTA=" + dir.file("missing")};
  for (auto _ : state) {
    double worst_wakeups = 0, worst_key_ms = 0;
    {
      // The introduction, then N.
      OnTerminal migra(dir.path(), env);
      if (!migra.started() || !migra.wait_for("Enter a Y")) {
        state.SkipWithError("no introduction");
        return;
      }
      const double intro = migra.wakeups_per_second(kIdleSpan);
      state.counters["intro_wakeups_per_s"] = intro;
      const auto typed = Clock::now();
      migra.type("n");
      const double key_ms = migra.ended_after(typed);
      state.counters["intro_key_ms"] = key_ms;
      worst_wakeups = std::max(worst_wakeups, intro);
      worst_key_ms = std::max(worst_key_ms, key_ms);
    }
    {
      // Y, the dialogue for a missing directory, N; no data file: the
      // report and its key wait, then a key.
      OnTerminal migra(dir.path(), env);
      if (!migra.wait_for("Enter a Y")) {
        state.SkipWithError("no introduction");
        return;
      }
      migra.type("y");
      if (!migra.wait_for("Create ?")) {
        state.SkipWithError("no dialogue");
        return;
      }
      const double dialogue = migra.wakeups_per_second(kIdleSpan);
      state.counters["dialogue_wakeups_per_s"] = dialogue;
      migra.type("n");
      if (!migra.wait_for("Hit any key")) {
        state.SkipWithError("no key wait after the report");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past its pause
      const double fatal = migra.wakeups_per_second(kIdleSpan);
      state.counters["report_wakeups_per_s"] = fatal;
      const auto typed = Clock::now();
      migra.type("x");
      const double key_ms = migra.ended_after(typed);
      state.counters["report_key_ms"] = key_ms;
      worst_wakeups = std::max({worst_wakeups, dialogue, fatal});
      worst_key_ms = std::max(worst_key_ms, key_ms);
    }
    for (const auto& [sig, name] : {std::pair<int, const char*>{SIGTERM, "sigterm_ms"},
                                    std::pair<int, const char*>{SIGHUP, "sighup_ms"}}) {
      // The signal while the program waits at the introduction.
      OnTerminal migra(dir.path(), env);
      if (!migra.wait_for("Enter a Y")) {
        state.SkipWithError("no introduction");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto sent = Clock::now();
      migra.signal(sig);
      state.counters[name] = migra.ended_after(sent);
    }
    state.counters["wakeups_target"] = 2;
    state.counters["key_ms_target"] = 10;
    state.counters["met"] = worst_wakeups <= 2 && worst_key_ms >= 0 && worst_key_ms <= 10 ? 1 : 0;
  }
}
BENCHMARK(BM_IdleKeyWaits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
