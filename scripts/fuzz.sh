#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs every target for the given
# number of seconds, default 20, all at the same time. Each run starts from a
# fresh copy of the seed corpus in build-fuzz/run/<target>, so the corpus in
# the repository stays as it is. Fails when any target finds a crash, a leak
# or a hang; the input that caused it is left beside the run's log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
case "$seconds" in
  '' | *[!0-9]* | 0)
    echo "usage: $0 [seconds per target]" >&2
    exit 2
    ;;
esac
jobs=$(nproc)
targets=(file_reader key_decoder dos_path drive_map path_resolver host_names command_line)

"$top/scripts/setup.sh" --fuzz

build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMIGRA_FUZZ=ON \
  -DMIGRA_TESTS=OFF -DMIGRA_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target migra_fuzz_targets

rm -rf "$build/run"
pids=()
for t in "${targets[@]}"; do
  run="$build/run/$t"
  mkdir -p "$run/corpus"
  cp "$top/fuzz/corpus/$t/"* "$run/corpus/"
  # A target's scratch files (the resolver's directory tree) go to its run.
  (cd "$run" && TMPDIR="$run" exec "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/" corpus \
    >"$run/log.txt" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/run/$t/log.txt")
    echo "fuzz $t: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    failed=1
    echo "fuzz $t: FAILED; log and input in $build/run/$t" >&2
    tail -n 40 "$build/run/$t/log.txt" >&2
  fi
done
exit "$failed"
