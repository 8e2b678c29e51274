#!/usr/bin/env bash
# Builds MIGRA and runs it on the bundled sample data in a scratch directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DMIGRA_TESTS=OFF -DMIGRA_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target migra migra-command

scratch=$(mktemp -d "${TMPDIR:-/tmp}/migra-demo-XXXXXX")
cp "$top/examples/KIVOTA.DAT" "$scratch/KIVOTA.DAT"
status=0
(cd "$scratch" && env -u KIVOTA "$top/build/migra") || status=$?
echo "migra ended with exit status $status. The data it worked on: $scratch"
ls -l "$scratch"
exit "$status"
