#!/usr/bin/env bash
# scripts/release-version.sh, which scripts/release.sh asks first: a table of
# small git trees (a CHANGELOG.md, project()'s version, a tag), each with the
# version it must give or the reason it must refuse with; and release.sh
# itself refusing an unreleased entry before it builds anything.
#
# Usage: release_version_test.sh   (ends with 77, skipped, where git is missing)
set -euo pipefail
command -v git >/dev/null 2>&1 || { echo "git is missing: skipped"; exit 77; }
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/migra-release-version-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

released='## [1.0.0] - 2026-11-02

### Added

- The first release.'
with_entry='## [Unreleased]

### Fixed

- Something since.

'
empty_unreleased='## [Unreleased]

### Added

'
section_110='## [1.1.0] - 2026-12-21

- What 1.1.0 adds.

'

# make_tree NAME VERSION CHANGELOG-BODY TAG   (TAG: vX.Y.Z, "old:vX.Y.Z" on
# the commit before the last, or empty)
make_tree() {
  local tree=$scratch/$1
  mkdir -p "$tree/scripts"
  cp "$top/scripts/release.sh" "$top/scripts/release-version.sh" "$tree/scripts/"
  printf 'cmake_minimum_required(VERSION 3.22)\nproject(migra VERSION %s\n        LANGUAGES CXX)\n' \
    "$2" >"$tree/CMakeLists.txt"
  printf '# Changelog\n\n%s\n' "$3" >"$tree/CHANGELOG.md"
  git -C "$tree" init -q
  git -C "$tree" add -A
  git -C "$tree" -c user.name=t -c user.email=t@example.org commit -q -m one
  case $4 in
    old:*) git -C "$tree" tag "${4#old:}"
           echo >>"$tree/CHANGELOG.md"
           git -C "$tree" -c user.name=t -c user.email=t@example.org commit -q -am two ;;
    v*) git -C "$tree" tag "$4" ;;
  esac
  echo "$tree"
}

# name | version | changelog | tag | expected output, or "refused: TEXT"
while IFS='|' read -r name version body tag expected; do
  [ -n "$name" ] || continue
  tree=$(make_tree "$name" "$version" "$(eval "printf '%b' \"$body\"")" "$tag")
  out=0
  got=$(bash "$tree/scripts/release-version.sh" "$tree" 2>"$scratch/err") || out=$?
  case $expected in
    refused:*)
      text=${expected#refused: }
      if [ "$out" -ne 1 ] || ! grep -qF "$text" "$scratch/err"; then
        fail "$name: expected a refusal naming '$text', got status $out: $got $(cat "$scratch/err")"
      fi
      grep -qF "tag vX.Y.Z" "$scratch/err" || fail "$name: the refusal does not say how to cut a release"
      ;;
    *)
      [ "$out" -eq 0 ] && [ "$got" = "$expected" ] ||
        fail "$name: expected $expected, got status $out: $got $(cat "$scratch/err")"
      ;;
  esac
done <<'EOF'
entry|1.1.0|$with_entry$section_110$released|v1.1.0|refused: 1 unreleased entries under '## [Unreleased]'
text-only|1.1.0|## [Unreleased]\n\nA sentence, no list.\n\n$section_110$released|v1.1.0|refused: unreleased
empty-unreleased|1.1.0|$empty_unreleased$section_110$released|v1.1.0|1.1.0
no-unreleased|1.1.0|$section_110$released|v1.1.0|1.1.0
no-section|1.1.0|$empty_unreleased$released|v1.1.0|refused: no section '## [1.1.0] - YYYY-MM-DD'
section-without-date|1.1.0|## [1.1.0]\n\n- What 1.1.0 adds.\n\n$released|v1.1.0|refused: no section '## [1.1.0] - YYYY-MM-DD'
project-behind|1.0.0|$section_110$released|v1.0.0|refused: the newest section of CHANGELOG.md is 1.1.0, but project() says 1.0.0
not-newer|1.1.0|$section_110## [1.2.0] - 2026-12-01\n\n- Later.\n\n$released|v1.1.0|refused: not newer than the one before it in CHANGELOG.md, 1.2.0
bad-version|1.1|$section_110$released|v1.1|refused: no version X.Y.Z in project()
no-tag|1.1.0|$section_110$released||refused: there is no tag v1.1.0
tag-elsewhere|1.1.0|$section_110$released|old:v1.1.0|refused: the tag v1.1.0 is on commit
EOF

# A snapshot is built from any tree with a version, and says so.
tree=$scratch/entry
got=$(bash "$tree/scripts/release-version.sh" --snapshot "$tree") || fail "a snapshot was refused"
date=$(TZ=UTC git -C "$tree" log -1 --format=%cd --date=format-local:%Y%m%d)
[ "$got" = "1.1.0+snapshot.$date.g$(git -C "$tree" rev-parse --short=12 HEAD)" ] ||
  fail "the snapshot's version is $got"

# release.sh refuses before it sets anything up or builds: no dist/, no
# build-dist/.
out=0
bash "$tree/scripts/release.sh" >"$scratch/release.log" 2>&1 || out=$?
[ "$out" -eq 1 ] && grep -qF "unreleased entries" "$scratch/release.log" ||
  fail "release.sh on an unreleased entry ended with $out: $(cat "$scratch/release.log")"
[ ! -e "$tree/dist" ] && [ ! -e "$tree/build-dist" ] || fail "release.sh made something before refusing"
out=0
bash "$tree/scripts/release.sh" --snapshoot >/dev/null 2>&1 || out=$?
[ "$out" -eq 2 ] || fail "release.sh with an unknown option ended with $out"

[ "$status" -eq 0 ] && echo "release versions: every case as expected"
exit "$status"
