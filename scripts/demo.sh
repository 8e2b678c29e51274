#!/usr/bin/env bash
# Builds MIGRA and runs it on the bundled sample data in a scratch directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DMIGRA_TESTS=OFF -DMIGRA_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target migra

scratch=$(mktemp -d "${TMPDIR:-/tmp}/migra-demo-XXXXXX")
cp "$top/examples/KIVOTA.DAT" "$scratch/KIVOTA.DAT"
echo "Sample data copied to $scratch; press Y at the prompt to convert it."
read -r -n 1 -s -p "Press any key to start MIGRA..." </dev/tty 2>/dev/null || true
echo
status=0
(cd "$scratch" && env -u KIVOTA "$top/build/migra") || status=$?
echo
echo "migra ended with exit status $status. Files in $scratch:"
ls -l "$scratch"
exit "$status"
