#!/usr/bin/env bash
# The release is reproducible: two clones of the last commit, in two
# directories of different names, make byte-identical artifacts with
# scripts/release.sh.
#   release_reproducible.sh [--snapshot] [SCRATCH-DIR]
# (SCRATCH-DIR: a new one in TMPDIR by default; --snapshot: the development
# tree's artifacts, as the test command makes them, which a commit that is not
# a release needs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=()
if [ "${1:-}" = --snapshot ]; then
  mode=(--snapshot)
  shift
fi
scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/migra-reproducible-XXXXXX")}
mkdir -p "$scratch"
for clone in one second-clone; do
  rm -rf "${scratch:?}/$clone"
  git clone -q "$top" "$scratch/$clone"
  # The clone's HEAD is the commit checked out here, with its tags.
  git -C "$scratch/$clone" checkout -q --detach "$(git -C "$top" rev-parse HEAD)"
  echo "release in $scratch/$clone"
  bash "$scratch/$clone/scripts/release.sh" "${mode[@]}" >"$scratch/$clone.log" 2>&1 ||
    { tail -n 40 "$scratch/$clone.log" >&2; exit 1; }
done
status=0
for f in "$scratch/one/dist/"*; do
  name=$(basename "$f")
  if cmp -s "$f" "$scratch/second-clone/dist/$name"; then
    echo "same: $name"
  else
    echo "DIFFERENT: $name" >&2
    status=1
  fi
done
[ "$(ls "$scratch/one/dist")" = "$(ls "$scratch/second-clone/dist")" ] ||
  { echo "the two releases have different files" >&2; status=1; }
[ "$status" -eq 0 ] && echo "the two releases are byte-identical"
exit "$status"
