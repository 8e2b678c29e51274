// The line conversion, and a whole load-convert-write of a full data file
// through the file service on the real host.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "conversion/layouts.h"
#include "platform/posix/posix_host.h"
#include "runtime/files.h"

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
  ConversionTexts work;
  for (auto _ : state) {
    Text out = convert_line(line, work);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertLine);

// Reads 233 full lines, converts them all and writes them back through a
// replacement, as the run does.
void BM_LoadConvertWrite(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "migra-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::string original;
  for (int i = 0; i < kFullLines; ++i) original += full_line(i) + "\r\n";
  std::string message;
  auto host = posix::make_posix_host({"MIGRA_DRIVES=D=" + dir}, "", message);
  host->directories().select_drive(3);
  FileService files(host->files(), host->directories());
  std::array<Text, 501> table;
  ConversionTexts work;

  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(dir + "/KIVOTA.DAT", std::ios::binary) << original;
    state.ResumeTiming();
    files.open_file("KIVOTA.DAT", 1, FileMode::kRead);
    int count = 0;
    while (files.end_of_file(1) == 0) files.read_line(1, table[static_cast<size_t>(count++)]);
    files.close_files({1});
    for (int i = 0; i < count; ++i) {
      table[static_cast<size_t>(i)] = convert_line(table[static_cast<size_t>(i)], work);
    }
    files.open_file("KIVOTA.DAT", 1, FileMode::kReplace);
    for (int i = 0; i < count; ++i) files.write_line(1, table[static_cast<size_t>(i)]);
    files.close_files({1});
  }
  state.SetItemsProcessed(state.iterations() * kFullLines);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadConvertWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace migra

BENCHMARK_MAIN();
