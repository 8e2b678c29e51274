// The line conversion, and a whole load-convert-write of a full data file
// through the file service on the real host.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <deque>
#include <memory>
#include <string>

#include "conversion/layouts.h"
#include "runtime/files.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

constexpr int kFullLines = 233;

std::string full_line(int i) {
  std::string line;
  for (int c = 0; c < kLineWidthV10; ++c) {
    // Fields with text and trailing blanks, as typed into the old program.
    line += (c % 23 < 15) ? static_cast<char>('A' + (c + i) % 26) : ' ';
  }
  return line;
}

void BM_ConvertLine(benchmark::State& state) {
  const Text line(full_line(7));
  Strings strings;
  ConversionTexts work(strings.module);
  ErrorState errors;
  for (auto _ : state) {
    const Text& out = convert_line(line, work, strings, errors);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertLine);

// The same conversion over the plain text operations, with no string-space
// account: the baseline for the cost of the accounting.
Text convert_line_plain(const Text& line, std::array<Text, kFieldCount>& fields) {
  static const Text kBlank(" ");
  for (int i = 0; i < kFieldCount; ++i) {
    const Field& from = kLayoutV10[static_cast<size_t>(i)];
    Text& field = fields[static_cast<size_t>(i)];
    field = trim_leading_blanks(trim_trailing_blanks(slice(line, from.start, from.width)));
  }
  for (int i = 0; i < kFieldCount; ++i) {
    Text& field = fields[static_cast<size_t>(i)];
    const int16_t fill =
        static_cast<int16_t>(kLayoutV11[static_cast<size_t>(i)].width - length(field));
    field = join(field, repeat_char(fill, kBlank));
  }
  const auto& f = fields;
  const Text first = join(join(join(f[0], f[1]), f[2]), f[3]);
  const Text second = join(join(join(join(join(f[4], f[5]), f[6]), f[7]), f[8]), f[9]);
  return join(first, second);
}

void BM_ConvertLinePlain(benchmark::State& state) {
  const Text line(full_line(7));
  std::array<Text, kFieldCount> fields;
  for (auto _ : state) {
    Text out = convert_line_plain(line, fields);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertLinePlain);

// The two conversions alternately, in batches of every line of a full data
// file: the ratio of their median batch times, against its target.
void BM_ConvertLineAccountAgainstPlain(benchmark::State& state) {
  std::vector<Text> lines;
  for (int i = 0; i < kFullLines; ++i) lines.emplace_back(full_line(i));
  Strings strings;
  ConversionTexts work(strings.module);
  ErrorState errors;
  std::array<Text, kFieldCount> fields;
  using Clock = std::chrono::steady_clock;
  auto batch_ns = [](auto convert) {
    const auto start = Clock::now();
    convert();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    std::vector<double> accounted, plain;
    for (int round = 0; round < 201; ++round) {
      accounted.push_back(batch_ns([&] {
        for (const Text& line : lines)
          benchmark::DoNotOptimize(convert_line(line, work, strings, errors));
      }));
      plain.push_back(batch_ns([&] {
        for (const Text& line : lines) benchmark::DoNotOptimize(convert_line_plain(line, fields));
      }));
    }
    std::sort(accounted.begin(), accounted.end());
    std::sort(plain.begin(), plain.end());
    const double a = accounted[accounted.size() / 2], p = plain[plain.size() / 2];
    state.counters["account_ns_per_line"] = a / kFullLines;
    state.counters["plain_ns_per_line"] = p / kFullLines;
    state.counters["ratio"] = a / p;
    state.counters["target"] = 1.3;
    state.counters["met"] = a / p <= 1.3 ? 1 : 0;
  }
}
BENCHMARK(BM_ConvertLineAccountAgainstPlain)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads full lines (233, the most that fit the usual string space, or 501
// with its ceiling lifted as --large does), converts them all and writes
// them back through a replacement, as the run does. heap_kb: the memory the
// record table and the working texts hold once every line is converted.
void BM_LoadConvertWrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const testing::ScratchDir scratch;
  std::string original;
  for (int i = 0; i < lines; ++i) original += full_line(i) + "\r\n";
  const std::unique_ptr<testing::TestHost> host = testing::make_test_host(scratch);
  const size_t heap_before = mallinfo2().uordblks;
  Strings strings(lines > kFullLines ? StringSpace::kLargeCeiling : StringSpace::kCeiling);
  FileService files(host->files(), host->directories(), strings);
  std::deque<TextVariable> table;
  for (int i = 0; i < 501; ++i) table.emplace_back(strings.module);
  ConversionTexts work(strings.module);
  ErrorState errors;

  for (auto _ : state) {
    state.PauseTiming();
    testing::write_file(scratch.file("KIVOTA.DAT"), original);
    state.ResumeTiming();
    files.open_file("KIVOTA.DAT", 1, FileMode::kRead);
    int count = 0;
    while (files.end_of_file(1) == 0) files.read_line(1, table[static_cast<size_t>(count++)]);
    files.close_files({1});
    for (int i = 0; i < count; ++i) {
      TextVariable& slot = table[static_cast<size_t>(i)];
      assign(slot, convert_line(slot.value(), work, strings, errors));
    }
    files.open_file("KIVOTA.DAT", 1, FileMode::kReplace);
    for (int i = 0; i < count; ++i) files.write_line(1, table[static_cast<size_t>(i)].value());
    files.close_files({1});
  }
  state.counters["heap_kb"] = static_cast<double>(mallinfo2().uordblks - heap_before) / 1024;
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LoadConvertWrite)->Arg(kFullLines)->Arg(501)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace migra
