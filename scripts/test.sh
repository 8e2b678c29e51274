#!/usr/bin/env bash
# Builds MIGRA and runs every test: once as an ordinary build (and checks the
# sources against .clang-format and .clang-tidy) and the data folder on
# network shares (scripts/share-tests.sh), once with AddressSanitizer
# and UndefinedBehaviorSanitizer, then the Windows host (migra.exe,
# cross-compiled) under Wine; then makes the release's artifacts from the
# last commit as a snapshot (a version that says so; the development tree's
# CHANGELOG has unreleased entries, which a release refuses) and checks them;
# then runs the fuzz targets for a bounded time; then builds the web page
# with Emscripten and runs its tests in headless Chromium
# (scripts/web-tests.sh, in build-web), comparing with the ordinary build's
# migra.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${MIGRA_JOBS:-$(nproc)}

"$top/scripts/setup.sh" --tests

# The builds are the presets of CMakePresets.json, each in its build-<preset>.
(cd "$top" && cmake --preset dev >/dev/null)
(cd "$top" && cmake --build --preset dev -j"$jobs")
(cd "$top" && ctest --preset dev -j"$jobs")
# The data folder on network shares (as root with /dev/fuse; skipped otherwise).
"$top/scripts/share-tests.sh" "$top/build-dev" </dev/null
MIGRA_JOBS=$jobs "$top/scripts/format.sh" "$top/build-dev"

(cd "$top" && cmake --preset sanitize >/dev/null)
(cd "$top" && cmake --build --preset sanitize -j"$jobs")
(cd "$top" && ctest --preset sanitize -j"$jobs")

MIGRA_JOBS=$jobs "$top/scripts/windows-tests.sh" "$top/build-windows"

if git -C "$top" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  MIGRA_JOBS=$jobs "$top/scripts/release.sh" --snapshot
else
  echo "not a git work tree with a commit: the release is left out"
fi

"$top/scripts/fuzz.sh"

MIGRA_JOBS=$jobs MIGRA_POSIX="$top/build-dev/migra" "$top/scripts/web-tests.sh" "$top/build-web" </dev/null
