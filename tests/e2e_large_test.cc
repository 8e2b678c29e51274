// End to end: "--large" converts data files of up to 501 full lines, with the
// same conversion, backup and screens as a run without it; the 502nd line is
// error 9 and changes nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

ProcessResult run_migra(const ScratchDir& dir, std::vector<std::string> args) {
  ProcessSpec spec = testing::migra_spec(dir.path());
  spec.args = std::move(args);
  return testing::run_process(spec);
}

// Full lines whose fields carry blanks at both ends, so that the trims and
// the fills are seen, and the same lines as data_files.h builds them.
std::string padded_file(int lines) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) {
    std::string line = testing::v10_line(n);
    for (size_t f = 0, at = 0; f < 10; at += testing::kWidthsV10[f++]) {
      if (n % 3 == 0 && testing::kWidthsV10[f] > 4) line[at] = ' ';
      if (n % 2 == 0) line[at + testing::kWidthsV10[f] - 1] = ' ';
    }
    bytes += line + "\r\n";
  }
  return bytes;
}

std::string empty_lines(int lines) {
  std::string bytes;
  for (int n = 0; n < lines; ++n) bytes += "\r\n";
  return bytes;
}

std::string progress(int lines) {
  std::string out;
  for (int n = 1; n <= lines; ++n) out += "working  " + std::to_string(n) + " ";
  return out;
}

TEST(LargeTest, ConvertsUpTo501FullLinesExactly) {
  struct Case {
    const char* name;
    int lines;
    std::string bytes;
  } cases[] = {
      {"234 full lines", 234, testing::v10_file(234)},
      {"400 lines with blanks in their fields", 400, padded_file(400)},
      {"501 full lines", 501, testing::v10_file(501)},
      {"501 empty lines", 501, empty_lines(501)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = run_migra(dir, {"--large"});
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 400 ? r.output.size() - 400 : 0);
    const std::string now = read_file(dir.file("KIVOTA.DAT"));
    EXPECT_EQ(now.size(), static_cast<size_t>(c.lines) * 272);
    EXPECT_TRUE(now == testing::reference_conversion_of_file(c.bytes))
        << "KIVOTA.DAT is not the conversion";
    if (c.bytes == testing::v10_file(c.lines)) {
      EXPECT_TRUE(now == testing::v11_file(c.lines));
    }
    EXPECT_TRUE(read_file(dir.file("kivota.OLD")) == c.bytes) << "the backup is not the old data";
    // The same screens as a run without the option: the progress, which the
    // 80 columns wrap, between the introduction and the completion text.
    const std::string start = testing::kIntroduction + testing::kCopied;
    const std::string end = testing::kCompletion + testing::kSignOff;
    ASSERT_EQ(r.output.rfind(start, 0), 0u);
    ASSERT_TRUE(r.output.ends_with(end));
    std::string shown = r.output.substr(start.size(), r.output.size() - start.size() - end.size());
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 2);
    EXPECT_TRUE(shown == progress(c.lines)) << "the progress is not that of every line";
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

// Without the option the same 234 lines stop with error 14 where they always
// did; with it, a 502nd line stops the run while it is read, with error 9 at
// the statement that reads a line, as without it. Nothing is changed.
TEST(LargeTest, TheLimitsThatStay) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string bytes;
    std::string report;
  } cases[] = {
      {"234 full lines without --large",
       {},
       testing::v10_file(234),
       testing::report("Out of string space", "1A3C:018E")},
      {"502 full lines with --large",
       {"--large"},
       testing::v10_file(502),
       testing::report("Subscript out of range", "1A3C:0149")},
      {"502 empty lines without --large",
       {},
       empty_lines(502),
       testing::report("Subscript out of range", "1A3C:0149")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = run_migra(dir, c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find(c.report), std::string::npos)
        << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    EXPECT_TRUE(read_file(dir.file("KIVOTA.DAT")) == c.bytes) << "KIVOTA.DAT changed";
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

// A file wholly in the v1.1 layout is converted already however many lines
// it has, past the record table's size too: the notice, exit status 0, no
// backup and nothing changed.
TEST(LargeTest, AConvertedFileOfMoreLinesThanTheTableIsConvertedAlready) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--large"}}) {
    SCOPED_TRACE(args.empty() ? "without --large" : "with --large");
    ScratchDir dir;
    const std::string converted = testing::v11_file(502);
    write_file(dir.file("KIVOTA.DAT"), converted);
    const ProcessResult r = run_migra(dir, args);
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    EXPECT_NE(r.output.find("KIVOTA.DAT is already in the version 1.1 layout."), std::string::npos);
    EXPECT_TRUE(read_file(dir.file("KIVOTA.DAT")) == converted) << "KIVOTA.DAT changed";
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
  }
}

}  // namespace
}  // namespace migra
