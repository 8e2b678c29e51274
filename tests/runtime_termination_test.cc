// The ends of the program in-process: the fatal report byte for byte, the
// key wait, the closing of files at every end, the settings put back, the
// device errors reported by the host, and the start-up checks.
#include "runtime/termination.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/system_errors.h"
#include "platform/posix/program_signals.h"
#include "runtime/startup.h"
#include "tests/support/program_output.h"
#include "tests/support/runtime_rig.h"

namespace migra {
namespace {

using testing::FaultyDirectories;
using testing::FaultyFileSystem;
using testing::MemoryStreams;
using testing::read_file;
using testing::RuntimeRig;
using testing::write_file;

// Runs small main programs to their end inside the test process and compares what is left: the
// exit status, the captured output, the counters of the fake keyboard, display and settings, and
// the files on disk. A run normally goes through RuntimeRig; where a test needs its own display or
// keyboard, it builds a second Runtime over the rig's host parts and calls run_program itself. The
// later tests inject host errors into file and directory calls and compare the resulting error
// numbers, then put fake machine facts through the start-up checks. Expected reports are built on
// the address below, so a failing program has to set that position before it raises its error.
constexpr CodeAddress kAt{0x2C40, 0x01D6};
// Joined directly to a message text in the expectations. Both halves of the address print as four
// hex digits with leading zeros, so 0x01D6 appears as 01D6.
const std::string kLocated = testing::kReportedAt + "2C40:01D6\r\n";
// The last CR LF belongs to the time after the key has come; the text before it is already out
// when the wait begins. DiscardsAroundTheWaitAndPassesOverCtrlC takes these two bytes off for that
// reason.
const std::string kKeyWait = "\r\n" + testing::kHitAnyKey + "\r\n";

// Lists a directory as a sorted set, so that a comparison does not depend on the order in which
// the system returns the names. Hidden names are included too, which lets a test notice a leftover
// working file whatever it is called.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// A main program that fails with `number` at kAt.
MainProgram failing_with(int number) {
  // The number is captured by value because the returned program runs after this function has
  // returned.
  return [number](Runtime& rt) {
    // The position has to be set before the error is raised, since the located report prints the
    // position known at that moment.
    rt.errors.at(kAt);
    raise_error(number);
  };
}

// Counts how often the system settings are put back.
struct CountingSettings : SystemSettings {
  void take_over() override { ++taken; }
  void put_back() override { ++put_backs; }
  // The tests compare put_backs with exactly 1, so both a forgotten and a doubled put-back show
  // up.
  int taken = 0, put_backs = 0;
};

// ------------------------------------------------------------ the report

TEST(FatalReportTest, ExactBytesWithRedirectedOutput) {
  // Numbers without a text of their own (1, 8, 100, 255) share one fallback text. The last two
  // rows expect no address, although their programs set kAt like the others: for these errors the
  // line ends right after the text.
  struct Case {
    int number;
    std::string report;
  } cases[] = {
      {53, "\r\nFile not found" + kLocated},
      {1, "\r\nUnprintable error" + kLocated},
      {8, "\r\nUnprintable error" + kLocated},
      {100, "\r\nUnprintable error" + kLocated},
      {255, "\r\nUnprintable error" + kLocated},
      {err::kStringSpaceCorrupt, "\r\nString space corrupt" + kLocated},
      {err::kOutOfStackSpace, "\r\nOut of stack space" + kLocated},
      {err::kDosMemoryArenaError, "\r\nDOS memory-arena error\r\n"},
      {err::kFarHeapCorrupt, "\r\nFar heap corrupt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // With both handles redirected no key wait follows, so the output must equal the report alone,
    // to the last byte.
    RuntimeRig rig(false, false);
    EXPECT_EQ(rig.run(failing_with(c.number)), 255);
    EXPECT_EQ(rig.streams.output, c.report);
    // After a fatal end the number stays readable in the runtime; a normal end sets it back to 0,
    // as NormalEndTest checks.
    EXPECT_EQ(rig.rt->errors.current_error, c.number);
    EXPECT_EQ(rig.keyboard.waits, 0);
    EXPECT_EQ(rig.display.restores, 1);
    EXPECT_EQ(rig.keyboard.restores, 1);
  }
}

// Calls fatal_report directly, without running a program, so a wrong text here is a fault of the
// table and not of the ending phase. Numbers 0, 12 and 81 have to give the fallback text, 81 being
// the one right after the last listed text, 80.
TEST(FatalReportTest, EveryTextOfTheMessageTable) {
  const std::pair<int, const char*> texts[] = {{2, "Syntax error"},
                                               {7, "Out of memory"},
                                               {14, "Out of string space"},
                                               {19, "No RESUME"},
                                               {20, "RESUME without error"},
                                               {24, "Device timeout"},
                                               {51, "Internal error"},
                                               {57, "Device I/O error"},
                                               {62, "Input past end of file"},
                                               {69, "Communication-buffer overflow"},
                                               {75, "Path/File access error"},
                                               {80, "Feature removed"},
                                               {12, "Unprintable error"},
                                               {81, "Unprintable error"},
                                               {0, "Unprintable error"}};
  for (const auto& [number, text] : texts) {
    // The address differs from kAt to show that the argument is what gets printed; 0x0EF0 again
    // keeps its leading zero.
    EXPECT_EQ(fatal_report(number, CodeAddress{0xABCD, 0x0EF0}),
              testing::report(text, "ABCD:0EF0"));
  }
}

// The report goes to standard output past the console, in one write.
TEST(FatalReportTest, GoesOutInOneWrite) {
  RuntimeRig rig(false, false);
  rig.run(failing_with(53));
  // Counts calls, not bytes: a report put out piece by piece would give the same text but a higher
  // count.
  EXPECT_EQ(rig.streams.writes, 1);
  // A search backwards from position 2 that answers 2 means that the message starts right behind
  // the leading CR LF. An answer of 0 or npos would mean a missing or different line start.
  EXPECT_EQ(rig.streams.output.rfind(testing::report_line("File not found", ""), 2), 2u);
  // Nothing was drawn through the display, so the text did not pass the console.
  EXPECT_TRUE(rig.display.runs.empty());
}

// A display that notes how much of standard output had been written each
// time it was told that text past the console follows.
struct DirectOutputDisplay : testing::RecordingDisplay {
  explicit DirectOutputDisplay(const MemoryStreams& s) : streams(s) {}
  // Stores the output length at the moment of the call. An entry of 0 means that the notice came
  // before the first byte of the report; a later notice would store a larger number.
  void direct_output_follows() override { told_at.push_back(streams.output.size()); }

  // Held by reference, so the streams must outlive this display; the tests declare the display
  // after them.
  const MemoryStreams& streams;
  std::vector<size_t> told_at;
};

// The screen is told before the report (and the key wait) when they go to
// it, so that they wrap there; a redirected output leaves it as it is.
TEST(FatalReportTest, DisplayIsToldBeforeTheReportWhenItGoesToTheScreen) {
  // The two columns vary independently to show that the output handle alone decides. {0} stands
  // for one notice, given before any output, and {} for no notice at all.
  const struct Case {
    bool input_console, output_console;
    std::vector<size_t> told_at;
  } cases[] = {
      {true, true, {0}},
      {false, true, {0}},
      {true, false, {}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.input_console << c.output_console);
    RuntimeRig rig(c.input_console, c.output_console);
    DirectOutputDisplay display(rig.streams);
    // The rig's own runtime keeps its own display, so a second one is built here from the same
    // host parts with this display in its place. The rig stays the owner of those parts and must
    // live as long as rt.
    Runtime rt(Host{*rig.faulty, rig.host->directories(), rig.host->environment(), rig.streams,
                    display, rig.keyboard, rig.programs});
    EXPECT_EQ(run_program(rt, failing_with(53)), 255);
    EXPECT_EQ(display.told_at, c.told_at);
    EXPECT_EQ(display.restores, 1);
    EXPECT_TRUE(display.runs.empty());
  }
}

// ------------------------------------------------------------ key wait

TEST(KeyWaitTest, OnlyWhenBothHandlesAreTheConsoleAndTheReportIsLocated) {
  // The wait needs three things at once: console input, console output and a report with an
  // address. The first six rows keep both handles on the console and change the number; the last
  // three keep number 53 and redirect one or both handles.
  struct Case {
    bool input_console, output_console;
    int number;
    bool waits;
  } cases[] = {
      {true, true, 53, true},
      {true, true, 100, true},
      {true, true, err::kStringSpaceCorrupt, true},
      {true, true, err::kOutOfStackSpace, true},
      {true, true, err::kDosMemoryArenaError, false},
      {true, true, err::kFarHeapCorrupt, false},
      {false, true, 53, false},
      {true, false, 53, false},
      {false, false, 53, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.input_console << c.output_console << " " << c.number);
    RuntimeRig rig(c.input_console, c.output_console);
    // Two keys are made ready so that one wait can be told from none and from two: after one wait
    // a single key is left, without a wait both are.
    rig.keyboard.keys = {Key{'q', 0x10}, Key{'r', 0x13}};
    EXPECT_EQ(rig.run(failing_with(c.number)), 255);
    const std::string report = fatal_report(c.number, kAt);
    // fatal_report supplies the expected text here, so this test is about the wait alone; the
    // bytes of the report are checked in FatalReportTest.
    EXPECT_EQ(rig.streams.output, c.waits ? report + kKeyWait : report);
    EXPECT_EQ(rig.keyboard.waits, c.waits ? 1 : 0);
    // One discard comes before the wait and one after it. Without a wait neither happens, so keys
    // typed ahead stay where they are.
    EXPECT_EQ(rig.keyboard.discards, c.waits ? 2 : 0);
    EXPECT_EQ(rig.keyboard.keys.size(), c.waits ? 1u : 2u);
  }
}

// A keyboard that logs what happens to it, with the output written so far.
struct LoggingKeyboard : Keyboard {
  explicit LoggingKeyboard(MemoryStreams& s) : streams(s) {}
  std::optional<Key> poll() override { return std::nullopt; }
  Key wait() override {
    // Logged before the key is taken, so the entry tells how much the user could already read when
    // the program began to wait.
    log.push_back("wait after " + std::to_string(streams.output.size()));
    // A test must queue at least as many keys as there will be waits, because front() on an empty
    // deque is undefined.
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  // Only logs and leaves the queue alone. The queued keys therefore stand for keys pressed during
  // the wait, not for keys typed ahead.
  void discard_pending() override { log.push_back("discard"); }
  void restore() override { log.push_back("restore"); }

  MemoryStreams& streams;
  std::deque<Key> keys;
  std::vector<std::string> log;
};

// Keys typed ahead are discarded before the wait and after it; Ctrl-C is not
// the awaited key (the break handler returns and the system reads again).
TEST(KeyWaitTest, DiscardsAroundTheWaitAndPassesOverCtrlC) {
  RuntimeRig rig(true, true);
  LoggingKeyboard keyboard(rig.streams);
  // Key code 3 is Ctrl-C. The first two keys must be passed over, the third ends the wait although
  // its character code is 0, and the fourth must stay in the queue.
  keyboard.keys = {Key{3, 0x2E}, Key{3, 0x2E}, Key{0, 0x3B}, Key{'z', 0x2C}};
  Runtime rt(Host{*rig.faulty, rig.host->directories(), rig.host->environment(), rig.streams,
                  rig.display, keyboard, rig.programs});
  EXPECT_EQ(run_program(rt, failing_with(57)), 255);
  const std::string report = fatal_report(57, kAt);
  // Everything except the closing CR LF must be out before the wait, hence the 2 taken off. The
  // same length is expected for all three waits, so a Ctrl-C that is passed over prints nothing.
  const std::string before_wait = std::to_string(report.size() + kKeyWait.size() - 2);
  // The order matters as much as the entries: the second discard comes after the accepted key, and
  // the keyboard is restored last. Between the three waits there is no further discard, so passing
  // over Ctrl-C stays inside one key wait.
  EXPECT_EQ(keyboard.log, (std::vector<std::string>{
                              "discard", "wait after " + before_wait, "wait after " + before_wait,
                              "wait after " + before_wait, "discard", "restore"}));
  EXPECT_EQ(rig.streams.output, report + kKeyWait);
  EXPECT_EQ(keyboard.keys.size(), 1u);  // the wait ended at F1
}

// ------------------------------------------------------------ the normal end

TEST(NormalEndTest, StatusZeroNothingPrintedFilesClosedWithTheirLines) {
  RuntimeRig rig(true, true);
  CountingSettings settings;
  const int status = rig.run(
      [](Runtime& rt) {
        // Both files are left open on purpose, one written directly and one as a replacement.
        // Their lines reach the disk only if the ending phase closes the files, since the program
        // itself never does.
        rt.files.open_file(Text("PLAIN.TXT"), 2, FileMode::kWrite);
        rt.files.write_line(2, Text("first"));
        rt.files.open_file(Text("NEW.TXT"), 3, FileMode::kReplace);
        rt.files.write_line(3, Text("second"));
        // If the end took its status from this leftover number, it would count as a failure. The
        // test expects status 0, no report, and the number set back to 0.
        rt.errors.current_error = 5;  // left over from a handled error
        end_program();
      },
      settings);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rig.streams.output, "");
  EXPECT_EQ(rig.keyboard.waits, 0);
  EXPECT_EQ(rig.rt->errors.current_error, 0);
  EXPECT_EQ(read_file(rig.dir.file("PLAIN.TXT")), "first\r\n");
  // The replacement has taken its name, which is the opposite of what a fatal end does with one;
  // see AReplacementIsAbandoned.
  EXPECT_EQ(read_file(rig.dir.file("NEW.TXT")), "second\r\n");
  EXPECT_FALSE(rig.rt->files.is_open(2) || rig.rt->files.is_open(3));
  EXPECT_EQ(settings.put_backs, 1);
  EXPECT_EQ(rig.display.restores, 1);
}

// Every way out puts the console and the system settings back once.
TEST(NormalEndTest, EveryEndPutsTheStateBack) {
  // The entries pair up by index with the statuses below, so a new way out needs a line in both
  // arrays. The last one throws a plain C++ exception instead of going through raise_error, and it
  // must still end with 255 and restore everything.
  const MainProgram ends[] = {
      [](Runtime&) { end_program(); },
      [](Runtime& rt) { rt.console.poll_key(); },  // redirected input exhausted
      failing_with(53),
      failing_with(err::kFarHeapCorrupt),
      [](Runtime&) { throw std::bad_alloc(); },
  };
  const int statuses[] = {0, 0, 255, 255, 255};
  for (size_t i = 0; i < std::size(ends); ++i) {
    SCOPED_TRACE(i);
    RuntimeRig rig(false, false);
    CountingSettings settings;
    EXPECT_EQ(rig.run(ends[i], settings), statuses[i]);
    EXPECT_EQ(settings.put_backs, 1);
    EXPECT_EQ(rig.display.restores, 1);
    EXPECT_EQ(rig.keyboard.restores, 1);
  }
}

// ------------------------------------------------------------ files at a fatal end

// Records how much standard output had been written at each file write.
class ObservingFileSystem : public FileSystem {
 public:
  // Passes each call on unchanged; write alone does something more. Both references are borrowed,
  // so the wrapped file system and the streams must outlive this object.
  ObservingFileSystem(FileSystem& inner, const MemoryStreams& streams)
      : inner_(inner), streams_(streams) {}
  Result<HostHandle> open_read(const Bytes& p) override { return inner_.open_read(p); }
  Result<HostHandle> open_write(const Bytes& p) override { return inner_.open_write(p); }
  Result<size_t> read(HostHandle h, uint8_t* b, size_t n) override { return inner_.read(h, b, n); }
  Result<size_t> write(HostHandle h, const uint8_t* b, size_t n) override {
    // Noted before the call is passed on, so that the length belongs to the time before the write
    // and a failing write is recorded as well.
    output_at_write.push_back(streams_.output.size());
    return inner_.write(h, b, n);
  }
  DosError truncate(HostHandle h) override { return inner_.truncate(h); }
  DosError close(HostHandle h) override { return inner_.close(h); }
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& p) override {
    return inner_.open_replacement(p);
  }
  void start_sync(HostHandle h) override { inner_.start_sync(h); }
  DosError sync(HostHandle h) override { return inner_.sync(h); }
  DosError sync_file(const Bytes& path) override { return inner_.sync_file(path); }
  Result<FileIdentity> read_whole(const Bytes& p, Bytes& contents) override {
    return inner_.read_whole(p, contents);
  }
  Result<int> count_names(const Bytes& p) override { return inner_.count_names(p); }
  Result<EntryKind> entry_kind(const Bytes& p) override { return inner_.entry_kind(p); }

  std::vector<size_t> output_at_write;

 private:
  FileSystem& inner_;
  const MemoryStreams& streams_;
};

TEST(FatalEndTest, ReportFirstThenTheOpenFileGetsItsLines) {
  // A borrowed pointer for looking at the records after the run. The unique_ptr itself is handed
  // over by the factory, so the pointer may be used only while the wrapper is still alive.
  ObservingFileSystem* observer = nullptr;
  RuntimeRig rig(false, false, "", [&](FileSystem& inner) {
    // The factory refers to the rig that is being declared in the same statement. The wrapper
    // merely keeps the reference to its streams here and reads the length later, when a write
    // arrives.
    auto o = std::make_unique<ObservingFileSystem>(inner, rig.streams);
    observer = o.get();
    return o;
  });
  // The old content is 25 bytes long and the new lines come to 10, so a file that was not cut
  // would still show the tail of the old text.
  write_file(rig.dir.file("LOG.TXT"), "old content that is cut\r\n");
  const int status = rig.run([](Runtime& rt) {
    rt.files.open_file(Text("LOG.TXT"), 1, FileMode::kWrite);
    rt.files.write_line(1, Text("one"));
    rt.files.write_line(1, Text("two"));
    rt.errors.at(kAt);
    raise_error(61);
  });
  EXPECT_EQ(status, 255);
  const std::string report = "\r\nDisk full" + kLocated;
  EXPECT_EQ(rig.streams.output, report);
  EXPECT_EQ(read_file(rig.dir.file("LOG.TXT")), "one\r\ntwo\r\n");
  ASSERT_FALSE(observer->output_at_write.empty());
  // The first write to the host happened with the whole report already out. That shows two things:
  // the report comes before the closing, and the two lines were still held in memory when the
  // error struck, since an earlier write would have recorded 0.
  EXPECT_EQ(observer->output_at_write.front(), report.size());
  EXPECT_FALSE(rig.rt->files.is_open(1));
}

// A file being written in place of another never takes its place after a
// fatal error: the old file stays and nothing is left beside it.
TEST(FatalEndTest, AReplacementIsAbandoned) {
  RuntimeRig rig(false, false);
  write_file(rig.dir.file("KIVOTA.DAT"), "the old data\r\n");
  const int status = rig.run([](Runtime& rt) {
    rt.files.open_file(Text("KIVOTA.DAT"), 1, FileMode::kReplace);
    // Twenty lines of 270 characters plus CR LF make 5440 bytes, so the abandoned replacement is
    // well under way when the error comes and not just an empty new file.
    for (int i = 0; i < 20; ++i) rt.files.write_line(1, Text(std::string(270, 'n')));
    rt.errors.at(kAt);
    raise_error(err::kIllegalFunctionCall);
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(rig.streams.output, "\r\nIllegal function call" + kLocated);
  EXPECT_EQ(read_file(rig.dir.file("KIVOTA.DAT")), "the old data\r\n");
  // The complete list of names is compared, so a working file left behind under any name would
  // fail the test.
  EXPECT_EQ(entries(rig.dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
}

// Errors while the files are closed in the ending phase are reported in
// turn, and the closing ends.
TEST(FatalEndTest, ErrorsWhileClosingAreReported) {
  // The output column holds the reports without the key wait, which is added once in the
  // comparison. With fatal_first two reports follow each other, first the program's own error and
  // then the one from closing.
  struct Case {
    const char* name;
    bool fatal_first;
    FaultyFileSystem::Call call;
    DosError error;
    std::string output;
  } cases[] = {
      {"after end_program, disk full", false, FaultyFileSystem::Call::kWrite, DosError::kDiskFull,
       "\r\nDisk full" + kLocated},
      {"after end_program, close fails", false, FaultyFileSystem::Call::kClose,
       DosError::kWriteFault, "\r\nDevice fault" + kLocated},
      {"after a fatal error, disk full", true, FaultyFileSystem::Call::kWrite, DosError::kDiskFull,
       "\r\nBad file mode" + kLocated + "\r\nDisk full" + kLocated},
      {"after a fatal error, device error", true, FaultyFileSystem::Call::kWrite,
       DosError::kCrcError, "\r\nBad file mode" + kLocated + "\r\nDevice I/O error" + kLocated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeRig rig(true, true);
    rig.keyboard.keys = {Key{'a', 0x1E}, Key{'b', 0x30}};
    // A single fault is planted while two files are open, so one closing fails and the other must
    // still be carried out in full.
    rig.faulty->fail(c.call, 1, c.error);
    const bool fatal_first = c.fatal_first;
    const int status = rig.run([fatal_first](Runtime& rt) {
      rt.files.open_file(Text("A.TXT"), 1, FileMode::kWrite);
      rt.files.write_line(1, Text("a"));
      rt.files.open_file(Text("B.TXT"), 2, FileMode::kWrite);
      rt.files.write_line(2, Text("b"));
      // The position set here is the last one the program gives, so errors raised later, while the
      // files are being closed, are reported at the same address, even after end_program.
      rt.errors.at(kAt);
      // raise_error does not come back, so end_program is reached only in the rows without a fatal
      // error of their own.
      if (fatal_first) raise_error(err::kBadFileMode);
      end_program();
    });
    // An error while closing turns even a normal end into status 255.
    EXPECT_EQ(status, 255);
    EXPECT_EQ(rig.streams.output, c.output + kKeyWait);
    // One wait for the whole end, even when two reports were printed: it follows the last report
    // and is not repeated for each.
    EXPECT_EQ(rig.keyboard.waits, 1);
    // The second file was closed with its line all the same.
    EXPECT_EQ(read_file(rig.dir.file("B.TXT")), "b\r\n");
    EXPECT_FALSE(rig.rt->files.is_open(1) || rig.rt->files.is_open(2));
  }
}

// ------------------------------------------------------------ break keys

bool same_handler(const struct sigaction& a, const struct sigaction& b) {
  // Compares the handler address alone; masks and flags play no part.
  return a.sa_handler == b.sa_handler;
}

// Does nothing when called. Its use is its address, which differs from SIG_DFL and SIG_IGN and so
// shows whether exactly the earlier handler came back.
extern "C" void test_handler(int) {}

TEST(ProgramSignalsTest, BreakKeysIgnoredWhileRunningAndPutBackAtTheEnd) {
  // The test's handler goes in before the settings take over. Putting back can then be told from a
  // mere reset to the default, and the test runner's own handlers are kept in before.
  struct sigaction mine = {};
  mine.sa_handler = test_handler;
  sigemptyset(&mine.sa_mask);
  struct sigaction before[posix::kProgramSignals.size()];
  for (size_t i = 0; i < posix::kProgramSignals.size(); ++i) {
    sigaction(posix::kProgramSignals[i], &mine, &before[i]);
  }
  {
    // The block ends the life of signals before the last loop, so that loop sees what the
    // destructor leaves behind.
    posix::ProgramSignals signals;
    signals.take_over();
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) {
      struct sigaction now;
      sigaction(sig, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_IGN) << sig;
      // saved() must give the handler found at take-over, not the SIG_IGN now in force.
      EXPECT_TRUE(same_handler(signals.saved(sig), mine)) << sig;
    }
    // These two are neither ignored nor left to the default: the program's own handler is in
    // place, so it must differ from both and from the test's.
    for (int sig : {SIGTERM, SIGHUP}) {
      struct sigaction now;
      sigaction(sig, nullptr, &now);
      EXPECT_NE(now.sa_handler, SIG_IGN) << sig;
      EXPECT_NE(now.sa_handler, SIG_DFL) << sig;
      EXPECT_NE(now.sa_handler, test_handler) << sig;
    }
    // A break key sent now changes nothing.
    raise(SIGINT);
    raise(SIGQUIT);

    RuntimeRig rig(false, false);
    // The settings are passed to a complete run with a fatal error, and the end of that run must
    // put the signals back. The loop below checks this while signals still exists.
    EXPECT_EQ(rig.run(failing_with(53), signals), 255);
    for (int sig : posix::kProgramSignals) {
      struct sigaction now;
      sigaction(sig, nullptr, &now);
      EXPECT_EQ(now.sa_handler, test_handler) << sig;
    }
    // Taken over a second time so that the destructor has something to undo; after the run above
    // the handlers were already the test's own.
    signals.take_over();
  }  // and once more when the settings go
  for (size_t i = 0; i < posix::kProgramSignals.size(); ++i) {
    struct sigaction now;
    // One call does both jobs: it returns the handler in force, which is checked, and reinstalls
    // the runner's. Handlers left installed would carry over into later tests.
    sigaction(posix::kProgramSignals[i], &before[i], &now);
    EXPECT_EQ(now.sa_handler, test_handler);
  }
}

// ------------------------------------------------------------ device errors

// The whole chain: a host errno, the class the errno table gives it for the
// failing call, and the number the failing run-time call raises at once,
// with no prompt and no key read.
TEST(DeviceErrorTest, HostFailuresBecomeTheirNumbersInsideTheFailingCall) {
  using Call = FaultyFileSystem::Call;
  using posix::SystemCallKind;
  // Names the sequence of run-time calls to perform, while Call names the host call inside it that
  // fails. Several faults share one sequence: a failing cut, write or close all surface in
  // kWriteClose.
  enum class Op { kOpenRead, kOpenWrite, kOpenReplace, kRead, kWriteClose, kReplaceClose };
  struct Case {
    const char* name;
    int error_number;  // 0: the class below as it stands
    SystemCallKind host_op;
    // Used only when error_number is 0; in the other rows it is left empty and the class is worked
    // out from the errno and host_op.
    DosError error;
    Call call;
    Op op;
    int expected;
  } cases[] = {
      {"EIO on read", EIO, SystemCallKind::kRead, {}, Call::kRead, Op::kRead, 57},
      {"EIO on write", EIO, SystemCallKind::kWrite, {}, Call::kWrite, Op::kWriteClose, 25},
      {"EIO on close", EIO, SystemCallKind::kClose, {}, Call::kClose, Op::kWriteClose, 25},
      {"EIO on open", EIO, SystemCallKind::kOpen, {}, Call::kOpenRead, Op::kOpenRead, 57},
      {"EIO on commit", EIO, SystemCallKind::kWrite, {}, Call::kCommit, Op::kReplaceClose, 25},
      {"EROFS on open for writing",
       EROFS,
       SystemCallKind::kOpen,
       {},
       Call::kOpenWrite,
       Op::kOpenWrite,
       70},
      {"EROFS on replace",
       EROFS,
       SystemCallKind::kCreate,
       {},
       Call::kOpenReplacement,
       Op::kOpenReplace,
       70},
      {"EROFS on cut", EROFS, SystemCallKind::kWrite, {}, Call::kTruncate, Op::kWriteClose, 70},
      {"ENOSPC on write", ENOSPC, SystemCallKind::kWrite, {}, Call::kWrite, Op::kWriteClose, 61},
      {"ENOSPC on commit",
       ENOSPC,
       SystemCallKind::kWrite,
       {},
       Call::kCommit,
       Op::kReplaceClose,
       61},
      {"ENXIO on open", ENXIO, SystemCallKind::kOpen, {}, Call::kOpenRead, Op::kOpenRead, 68},
      {"ENODEV on open", ENODEV, SystemCallKind::kOpen, {}, Call::kOpenWrite, Op::kOpenWrite, 68},
      {"ENOMEDIUM on read", ENOMEDIUM, SystemCallKind::kRead, {}, Call::kRead, Op::kRead, 71},
      {"EMEDIUMTYPE on open",
       EMEDIUMTYPE,
       SystemCallKind::kOpen,
       {},
       Call::kOpenRead,
       Op::kOpenRead,
       72},
      {"EBUSY on open", EBUSY, SystemCallKind::kOpen, {}, Call::kOpenWrite, Op::kOpenWrite, 70},
      {"ETXTBSY on replace",
       ETXTBSY,
       SystemCallKind::kCreate,
       {},
       Call::kOpenReplacement,
       Op::kOpenReplace,
       70},
      {"lock refused on read", EAGAIN, SystemCallKind::kLock, {}, Call::kRead, Op::kRead, 70},
      {"out of paper", 0, {}, DosError::kOutOfPaper, Call::kWrite, Op::kWriteClose, 27},
      {"device not ready", 0, {}, DosError::kDeviceNotReady, Call::kOpenWrite, Op::kOpenWrite, 24},
      {"seek error", 0, {}, DosError::kSeekError, Call::kRead, Op::kRead, 57},
      {"sector not found", 0, {}, DosError::kSectorNotFound, Call::kRead, Op::kRead, 57},
      {"general failure", 0, {}, DosError::kGeneralFailure, Call::kOpenRead, Op::kOpenRead, 57},
      {"unknown unit", 0, {}, DosError::kUnknownUnit, Call::kWrite, Op::kWriteClose, 68},
      {"drive not ready", 0, {}, DosError::kDriveNotReady, Call::kTruncate, Op::kWriteClose, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both handles are the console and one key is ready, so a run-time call that prompted or
    // waited would have the means to do so. The checks below would then find output or a missing
    // key.
    RuntimeRig rig(true, true, "");
    rig.keyboard.keys = {Key{'r', 0x13}};
    write_file(rig.dir.file("DATA.TXT"), "line\r\n");
    // The failing call matters as well as the errno: EIO on a read ends as 57, the same EIO on a
    // write as 25.
    const DosError error =
        c.error_number != 0 ? posix::dos_error_from_errno(c.error_number, c.host_op) : c.error;
    rig.faulty->fail(c.call, 1, error);
    FileService& files = rig.rt->files;
    TextVariable line(rig.rt->strings.module);
    // Yields the number raised anywhere in the sequence; the steps after the failing one are not
    // performed. In the kRead sequence, for example, a fault in reading strikes only after the
    // open has succeeded, which is why that file may still be open afterwards.
    const int raised = testing::error_of([&] {
      switch (c.op) {
        case Op::kOpenRead:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kRead);
          break;
        case Op::kOpenWrite:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kWrite);
          break;
        case Op::kOpenReplace:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kReplace);
          break;
        case Op::kRead:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kRead);
          files.read_line(1, line);
          break;
        case Op::kWriteClose:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kWrite);
          files.write_line(1, Text("new"));
          // The line is written and the file closed inside one sequence, so the error counts the
          // same whether the host reports it at the write or at the close.
          files.close_files({1});
          break;
        case Op::kReplaceClose:
          files.open_file(Text("DATA.TXT"), 1, FileMode::kReplace);
          files.write_line(1, Text("new"));
          files.close_files({1});
          break;
      }
    });
    EXPECT_EQ(raised, c.expected);
    // Abandoned, not retried: the file is released, no key was asked for.
    EXPECT_FALSE(files.is_open(1) && c.op != Op::kRead);
    EXPECT_EQ(rig.keyboard.waits, 0);
    EXPECT_EQ(rig.keyboard.keys.size(), 1u);
    EXPECT_EQ(rig.streams.output, "");
    // A replacement that fails at its commit must leave the old file untouched, so the line
    // written during set-up is still there.
    if (c.op == Op::kReplaceClose) {
      EXPECT_EQ(read_file(rig.dir.file("DATA.TXT")), "line\r\n");
    }
  }
}

// Checks error_number by itself, for 14 classes against six services. The number has to depend on
// the class alone, giving 84 equal answers, and starting a program has to give 5 for each of the
// classes.
TEST(DeviceErrorTest, EveryDeviceClassHasItsNumber) {
  const std::pair<DosError, int> table[] = {
      {DosError::kSharingViolation, 70}, {DosError::kLockViolation, 70},
      {DosError::kWriteProtect, 70},     {DosError::kUnknownUnit, 68},
      {DosError::kOutOfPaper, 27},       {DosError::kWriteFault, 25},
      {DosError::kDriveNotReady, 71},    {DosError::kUnknownMedia, 72},
      {DosError::kDeviceNotReady, 24},   {DosError::kCrcError, 57},
      {DosError::kSeekError, 57},        {DosError::kSectorNotFound, 57},
      {DosError::kReadFault, 57},        {DosError::kGeneralFailure, 57},
  };
  // Every service that touches a disk or device answers a device error the
  // same way; starting a program tells only a lack of memory from the rest.
  const HostCall calls[] = {HostCall::kOpenForReading, HostCall::kOpenForWriting,
                            HostCall::kTransfer,       HostCall::kCurrentDirectory,
                            HostCall::kDirectory,      HostCall::kLock};
  for (const auto& [error, number] : table) {
    for (HostCall call : calls) {
      SCOPED_TRACE(::testing::Message()
                   << static_cast<int>(error) << " in call " << static_cast<int>(call));
      EXPECT_EQ(error_number(error, call), number);
    }
    EXPECT_EQ(error_number(error, HostCall::kStartProgram), 5);
  }
}

// The directory services through the real host with a fault in one call.
TEST(DeviceErrorTest, DirectoryFailuresBecomeTheirNumbers) {
  using posix::SystemCallKind;
  struct Case {
    const char* name;
    int error_number;  // errno as the host reports it; 0: none injected
    const char* path;
    int expected;
  } cases[] = {
      {"missing directory", 0, "NOWHERE", 76},
      {"a file, not a directory", 0, "FILE.TXT", 76},
      {"access denied", EACCES, "SUB", 75},
      {"EIO", EIO, "SUB", 57},
      {"EROFS", EROFS, "SUB", 70},
      {"ENXIO", ENXIO, "SUB", 68},
      {"ENOMEDIUM", ENOMEDIUM, "SUB", 71},
      {"EBUSY", EBUSY, "SUB", 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeRig rig;
    std::filesystem::create_directory(rig.dir.file("SUB"));
    write_file(rig.dir.file("FILE.TXT"), "");
    FaultyDirectories& directories = rig.faulty_directories;
    // The rows with 0 rely on real failures: NOWHERE does not exist and FILE.TXT is a plain file,
    // and both must end as 76. SUB does exist, so in the other rows the failure can come only from
    // the planted fault.
    if (c.error_number != 0) {
      const DosError error = posix::dos_error_from_errno(c.error_number, SystemCallKind::kLookup);
      directories.fail(FaultyDirectories::Call::kChangeDirectory, error);
    }
    const DosError changed = directories.change_directory(Bytes(c.path));
    // Stops the test if the call succeeded, because the number of a success would say nothing.
    ASSERT_NE(changed, DosError::kNone);
    EXPECT_EQ(error_number(changed, HostCall::kDirectory), c.expected);
  }
  RuntimeRig rig;
  FaultyDirectories& directories = rig.faulty_directories;
  // The same errno gives 71 here as in the change of directory above, which shows that both
  // services share the translation.
  directories.fail(FaultyDirectories::Call::kCurrentDirectory,
                   posix::dos_error_from_errno(ENOMEDIUM, SystemCallKind::kLookup));
  EXPECT_EQ(error_number(directories.current_directory(3).error(), HostCall::kCurrentDirectory),
            71);
  // A fault is planted afresh before the second call. This class is not among the device errors of
  // the table above; for the current directory it must give 68.
  directories.fail(FaultyDirectories::Call::kCurrentDirectory, DosError::kInvalidDrive);
  EXPECT_EQ(error_number(directories.current_directory(3).error(), HostCall::kCurrentDirectory),
            68);
}

// ------------------------------------------------------------ start-up

struct FakeFacts : StartupFacts {
  SystemVersion system_version() override { return version; }
  bool stack_placed() override { return stack; }
  bool floating_point_started() override { return floating_point; }
  MemoryGrant take_memory() override { return memory; }
  bool room_for_stack() override { return stack_room; }
  bool room_for_text_storage() override { return text_room; }

  // The defaults describe a machine that passes all checks, so a test changes just the fact it is
  // about.
  SystemVersion version{3, 30};
  bool stack = true;
  bool floating_point = true;
  MemoryGrant memory = MemoryGrant::kTaken;
  bool stack_room = true;
  bool text_room = true;
};

// Breaks one fact at a time and runs the two groups in their order, the memory checks only when
// the system checks found nothing. An empty optional means that start-up may go on; a value is the
// status to end with, and that can be 0 even for a failure. Version 1.25 ends without any text and
// with 0, while 2.0 and 2.9 print their message and end with 255.
TEST(StartupTest, EachCheckWithItsTextAndStatus) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the facts they are handed.
    void (*set)(FakeFacts&);
    bool system_group;  // found by check_system, else by check_memory
    std::string printed;
    int status;
  } cases[] = {
      {"version 1.25",
       [](FakeFacts& f) {
         f.version = {1, 25};
       },
       true, "", 0},
      {"version 2.0",
       [](FakeFacts& f) {
         f.version = {2, 0};
       },
       true, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required", 255},
      {"version 2.9",
       [](FakeFacts& f) {
         f.version = {2, 9};
       },
       true, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required", 255},
      {"stack not placed", [](FakeFacts& f) { f.stack = false; }, true,
       "\r\nrun-time error R6000\r\n- stack overflow\r\n", 255},
      {"no floating point", [](FakeFacts& f) { f.floating_point = false; }, true,
       "\r\nrun-time error R6002\r\n- floating point not loaded\r\n", 255},
      {"arena destroyed", [](FakeFacts& f) { f.memory = MemoryGrant::kArenaDestroyed; }, false,
       "DOS memory-arena error", 0},
      {"offered size refused", [](FakeFacts& f) { f.memory = MemoryGrant::kTooLittle; }, false,
       "DOS memory-arena error", 0},
      {"memory refused otherwise", [](FakeFacts& f) { f.memory = MemoryGrant::kRefused; }, false,
       "Far heap corrupt", 0},
      {"no room for the stack", [](FakeFacts& f) { f.stack_room = false; }, false,
       "Out of stack space", 0},
      {"no room for the text storage", [](FakeFacts& f) { f.text_room = false; }, false,
       "Out of memory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFacts facts;
    c.set(facts);
    MemoryStreams out(true, true);
    const std::optional<int> system = check_system(facts, out);
    const std::optional<int> memory = system ? std::nullopt : check_memory(facts, out);
    EXPECT_EQ(system.has_value(), c.system_group);
    EXPECT_EQ(memory.has_value(), !c.system_group);
    // The -1 matches no expected status, so a failure that neither group found cannot pass for a
    // status of 0.
    EXPECT_EQ(system ? *system : memory.value_or(-1), c.status);
    EXPECT_EQ(out.output, c.printed);
  }
  FakeFacts fine;
  // The lowest version that passes. Major and minor are separate numbers, so 2.9 lies below 2.10
  // although it would be larger as a decimal fraction.
  fine.version = {2, 10};
  MemoryStreams out(true, true);
  EXPECT_FALSE(check_system(fine, out));
  EXPECT_FALSE(check_memory(fine, out));
  EXPECT_EQ(out.output, "");
}

// Once the display is set up, it is told before a failure's text goes to the
// screen, and only then.
TEST(StartupTest, DisplayIsToldBeforeAMemoryFailuresText) {
  // The display must be told only when both conditions hold, a failure and output that goes to the
  // screen; each of the other two rows drops one of them.
  const struct Case {
    const char* name;
    bool fails, output_console;
    std::vector<size_t> told_at;
  } cases[] = {
      {"failure on the screen", true, true, {0}},
      {"failure to a redirected output", true, false, {}},
      {"no failure", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFacts facts;
    if (c.fails) facts.memory = MemoryGrant::kRefused;
    MemoryStreams out(true, c.output_console);
    DirectOutputDisplay display(out);
    // The display is an optional last argument; the other start-up tests leave it out and expect
    // the same text.
    EXPECT_EQ(check_memory(facts, out, &display).has_value(), c.fails);
    EXPECT_EQ(display.told_at, c.told_at);
    EXPECT_EQ(out.output, c.fails ? "Far heap corrupt" : "");
  }
}

// With several failures the first in the order is the one reported.
TEST(StartupTest, ChecksComeInTheirOrder) {
  // Starts with all the facts broken. In each round the checks must stop at the first one still
  // broken and print its text alone, so the expected texts stand in the order of the checks.
  FakeFacts facts;
  facts.version = {2, 1};
  facts.stack = facts.floating_point = facts.stack_room = facts.text_room = false;
  facts.memory = MemoryGrant::kRefused;
  const std::string texts[] = {
      "\r\nrun-time error R6004\r\n- DOS 2.10 or later required",
      "\r\nrun-time error R6000\r\n- stack overflow\r\n",
      "\r\nrun-time error R6002\r\n- floating point not loaded\r\n",
      "Far heap corrupt",
      "Out of stack space",
      "Out of memory",
  };
  for (const std::string& text : texts) {
    MemoryStreams out(true, true);
    std::optional<int> status = check_system(facts, out);
    if (!status) status = check_memory(facts, out);
    ASSERT_TRUE(status);
    EXPECT_EQ(out.output, text);
    // Mend this one; the next check is reported next.
    if (facts.version.minor < 10) {
      facts.version = {2, 10};
    } else if (!facts.stack) {
      facts.stack = true;
    } else if (!facts.floating_point) {
      facts.floating_point = true;
    } else if (facts.memory != MemoryGrant::kTaken) {
      facts.memory = MemoryGrant::kTaken;
    } else if (!facts.stack_room) {
      facts.stack_room = true;
    } else {
      facts.text_room = true;
    }
  }
  // After six rounds everything is mended and neither group may find anything, which shows that no
  // further check was hidden behind the six.
  MemoryStreams out(true, true);
  EXPECT_FALSE(check_system(facts, out) || check_memory(facts, out));
}

}  // namespace
}  // namespace migra
