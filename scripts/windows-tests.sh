#!/usr/bin/env bash
# Builds migra.exe and its tests with the MinGW-w64 cross compiler and runs
# the tests under Wine, in the build tree's own Wine prefix. A persistent
# wineserver is started first and warmed with one run, so that the many short
# runs of the tests do not each pay for starting Wine; it is stopped at the
# end, whatever happens.
#   windows-tests.sh [BUILD-DIR]   (default: build-windows)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-windows}
jobs=${MIGRA_JOBS:-$(nproc)}

cmake -S "$top" -B "$build" --toolchain "$top/cmake/mingw-w64.cmake" -DMIGRA_TESTS=ON -DMIGRA_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

wine_run=$build/wine-run
stop_server() { MIGRA_WINE_SERVER=1 "$wine_run" -k 2>/dev/null || true; }
trap stop_server EXIT
MIGRA_WINE_SERVER=1 "$wine_run" -p
# The first run makes the prefix.
"$wine_run" cmd /c exit >/dev/null 2>&1 || true
(cd "$build" && ctest --output-on-failure -j"$jobs")
