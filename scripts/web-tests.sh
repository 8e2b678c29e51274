#!/usr/bin/env bash
# Builds the web page (migra-VERSION.html) with Emscripten and runs its tests
# in headless Chromium, in the given build tree (default build-web). The
# POSIX host's migra, when built (MIGRA_POSIX, default build-dev/migra), is
# run on copies of the same files for the tests to compare with.
#   web-tests.sh [BUILD-DIR]
# Installs what is missing (scripts/setup.sh --web: the Debian packages
# emscripten, chromium, nodejs, npm, g++, cmake, make, where their commands
# are missing) as root; otherwise prints the apt-get command and stops.
# MIGRA_SKIP_SETUP=1 skips the check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-web}
jobs=${MIGRA_JOBS:-$(nproc)}
posix=${MIGRA_POSIX:-$top/build-dev/migra}

"$top/scripts/setup.sh" --web

# Debian's emcc runs its JavaScript tools under the node on the path; a node
# newer than Debian's finds Debian's acorn only through NODE_PATH.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
[ -x "$posix" ] || posix=
cmake -S "$top" -B "$build" --toolchain "$top/cmake/emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DMIGRA_WERROR=ON -DMIGRA_WEB_TESTS=ON \
  -DMIGRA_POSIX_PROGRAM="$posix" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build/web-tests" --output-on-failure
