// The benchmarks' entry: the process, and every program it starts, runs on
// one processor unless told otherwise, so that a run and its baselines are
// measured alike. Waking an idle processor for a program that another starts
// and waits for costs a virtual machine more than the programs' own work;
// on one processor nothing is left idle to wake.
//
// MIGRA_BENCH_CPU=N pins to processor N; unset or empty, to the last
// processor the process may run on (under `taskset -c N`, that one);
// MIGRA_BENCH_CPU=off leaves the processors as they are.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The processor pinned to, "off", or an empty string when pinning failed.
std::string pin_to_one_processor() {
  const char* chosen = std::getenv("MIGRA_BENCH_CPU");
  if (chosen && std::strcmp(chosen, "off") == 0) return "off";
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
  int cpu = -1;
  if (chosen && *chosen) {
    char* end = nullptr;
    const long n = std::strtol(chosen, &end, 10);
    if (*end != '\0' || n < 0 || n >= CPU_SETSIZE) return "";
    cpu = static_cast<int>(n);
  } else {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &allowed)) cpu = i;
    }
  }
  if (cpu < 0) return "";
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return "";
  return std::to_string(cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pinned = pin_to_one_processor();
  if (pinned.empty()) {
    std::fprintf(stderr, "migra_bench: cannot pin to the processor MIGRA_BENCH_CPU names\n");
    return 2;
  }
  benchmark::AddCustomContext("pinned_to_processor", pinned);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
