#!/usr/bin/env bash
# Checks that the C++ sources meet .clang-format and .clang-tidy: clang-format
# on every tracked source and header, clang-tidy on the sources of the given
# build tree (its compile_commands.json; default: build-dev, the dev
# preset's). With --fix,
# clang-format rewrites the files instead of checking them.
#   format.sh [--fix] [BUILD-DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fix=no
if [ "${1:-}" = --fix ]; then
  fix=yes
  shift
fi
build=${1:-$top/build-dev}
jobs=${MIGRA_JOBS:-$(nproc)}
cd "$top"

mapfile -t files < <(git ls-files '*.cc' '*.h')
if [ "$fix" = yes ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: the files above do not meet .clang-format (scripts/format.sh --fix rewrites them)" >&2
  exit 1
fi
echo "format: ${#files[@]} files meet .clang-format"

[ -f "$build/compile_commands.json" ] || { echo "format: no $build/compile_commands.json" >&2; exit 1; }
# The host-independent and POSIX sources; the Windows host is built by another
# compiler and checked by its own warnings.
mapfile -t sources < <(git ls-files 'conversion/*.cc' 'runtime/*.cc' 'platform/common/*.cc' 'app/*.cc' \
  'platform/posix/*.cc' 'platform/posix/terminal/*.cc' 'interpreter/*.cc')
# Every finding is an error (.clang-tidy), so clang-tidy's status tells; its
# output is shown when it fails, the counts of suppressed warnings with it.
status=0
out=$(printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2>&1) ||
  status=$?
if [ "$status" = 0 ] && ! grep -qE 'warning:|error:' <<<"$out"; then
  echo "format: ${#sources[@]} sources meet .clang-tidy"
  exit 0
fi
printf '%s\n' "$out" >&2
echo "format: clang-tidy found the problems above (status $status)" >&2
exit 1
