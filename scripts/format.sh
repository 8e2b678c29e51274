#!/usr/bin/env bash
# Checks that the C++ sources meet .clang-format and .clang-tidy: clang-format
# on every tracked source and header, clang-tidy on the sources of the given
# build tree (its compile_commands.json; default: build-dev, the dev
# preset's) and on the web page's with Emscripten's target and system root.
# With --fix, clang-format rewrites the files instead of checking them.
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
# The host-independent and POSIX sources, with the given build tree's flags;
# the Windows host is built by another compiler and checked by its own
# warnings.
mapfile -t sources < <(git ls-files 'conversion/*.cc' 'runtime/*.cc' 'platform/common/*.cc' 'app/*.cc' \
  'platform/posix/*.cc' 'platform/posix/terminal/*.cc' 'interpreter/*.cc')
# The web page's sources (platform/web) are compiled by Emscripten: they are
# checked with the target and system root that em++ itself gives clang
# (em++ --cflags), less the options for its own LLVM, with the flags of
# their build (C++20, exceptions on) and the version header of the given
# build tree. Without em++ they are left out, and it says so.
web_sources=()
web_flags=()
if command -v em++ >/dev/null 2>&1; then
  mapfile -t web_sources < <(git ls-files 'platform/web/*.cc')
  em_flags=$(NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs em++ --cflags) ||
    { echo "format: em++ --cflags failed" >&2; exit 1; }
  read -ra em_flags <<<"$em_flags"
  for ((i = 0; i < ${#em_flags[@]}; ++i)); do
    case ${em_flags[i]} in
      -mllvm) ((++i)) ;;
      -fignore-exceptions) ;;
      *) web_flags+=("${em_flags[i]}") ;;
    esac
  done
  web_flags+=(-std=c++20 -fexceptions -Wall -Wextra "-I$top" "-I$build/generated")
else
  echo "format: no em++ (Debian: emscripten): the web page's sources are not checked by clang-tidy"
fi
# Every finding is an error (.clang-tidy), so clang-tidy's status tells; its
# output is shown when it fails, the counts of suppressed warnings with it.
status=0
out=$(printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2>&1) ||
  status=$?
if [ ${#web_sources[@]} -gt 0 ]; then
  web_status=0
  web_out=$(printf '%s\n' "${web_sources[@]}" |
            xargs -P "$jobs" -I{} clang-tidy --quiet {} -- "${web_flags[@]}" 2>&1) || web_status=$?
  out+=$'\n'$web_out
  [ "$status" != 0 ] || status=$web_status
fi
checked="${#sources[@]} sources${web_sources[*]:+ and ${#web_sources[@]} of the web page}"
if [ "$status" = 0 ] && ! grep -qE 'warning:|error:' <<<"$out"; then
  echo "format: $checked meet .clang-tidy"
  exit 0
fi
printf '%s\n' "$out" >&2
echo "format: clang-tidy found the problems above (status $status)" >&2
exit 1
