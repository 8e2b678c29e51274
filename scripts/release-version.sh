#!/usr/bin/env bash
# Prints the version that scripts/release.sh builds from the last commit
# (HEAD) of a git work tree, or refuses with the reason and how to go on.
#
#   release-version.sh [--snapshot] [TREE]   (TREE: this work tree by default)
#
# A release is cut from a commit whose CHANGELOG.md has no entries under
# "## [Unreleased]" and a section "## [X.Y.Z] - YYYY-MM-DD" as its newest
# version, X.Y.Z being the version in project() of CMakeLists.txt, newer than
# the version before it, and tagged vX.Y.Z. It prints X.Y.Z.
#
# --snapshot builds the development tree as it stands, for the test command:
# the version of project() followed by +snapshot, the commit's date and its
# hash (1.1.0+snapshot.20261221.g93f1f62ab0c1), so that no snapshot passes
# for a release. It needs the version in project() alone.
set -euo pipefail
snapshot=0
if [ "${1:-}" = --snapshot ]; then
  snapshot=1
  shift
fi
case ${1:-} in
  -*) echo "usage: release-version.sh [--snapshot] [TREE]" >&2; exit 2 ;;
esac
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}

refuse() {
  echo "release.sh: $1" >&2
  echo "release.sh: to cut a release: move the entries under '## [X.Y.Z] - YYYY-MM-DD' in" \
       "CHANGELOG.md, set X.Y.Z in project() of CMakeLists.txt, commit, tag vX.Y.Z, run" \
       "scripts/release.sh (see CONTRIBUTING.md, \"The release\"); to build the development" \
       "tree as it stands, scripts/release.sh --snapshot" >&2
  exit 1
}

git -C "$tree" rev-parse --verify -q HEAD >/dev/null ||
  { echo "release.sh: $tree is not a git work tree with a commit; the release is made from the last commit" >&2; exit 1; }
version=$(git -C "$tree" show HEAD:CMakeLists.txt | sed -n 's/^project(migra VERSION \([0-9.]*\).*/\1/p')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  refuse "no version X.Y.Z in project() of CMakeLists.txt (found '$version')"

if [ "$snapshot" -eq 1 ]; then
  date=$(TZ=UTC git -C "$tree" log -1 --format=%cd --date=format-local:%Y%m%d)
  echo "$version+snapshot.$date.g$(git -C "$tree" rev-parse --short=12 HEAD)"
  exit 0
fi

changelog=$(git -C "$tree" show HEAD:CHANGELOG.md 2>/dev/null) || refuse "no CHANGELOG.md in the last commit"
# The lines of the Unreleased section, up to the next version's heading, that
# are neither blank nor sub-headings (### Added and the like): its entries.
read -r entries lines < <(printf '%s\n' "$changelog" | awk '
  /^## / { inside = ($0 ~ /^## \[Unreleased\]/); next }
  inside && /^[-*] / { entries++ }
  inside && !/^[ \t]*$/ && !/^### / { lines++ }
  END { print entries + 0, lines + 0 }')
[ "$lines" -eq 0 ] ||
  refuse "CHANGELOG.md has $entries unreleased entries under '## [Unreleased]'"
# The version sections, newest first: "## [X.Y.Z] - YYYY-MM-DD".
sections=$(printf '%s\n' "$changelog" | sed -n 's/^## \[\([0-9][0-9.]*\)\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}[ \t]*$/\1/p')
printf '%s\n' "$sections" | grep -qxF "$version" ||
  refuse "CHANGELOG.md has no section '## [$version] - YYYY-MM-DD' for the version $version of project()"
newest=$(printf '%s\n' "$sections" | head -n 1)
[ "$newest" = "$version" ] ||
  refuse "the newest section of CHANGELOG.md is $newest, but project() says $version"
previous=$(printf '%s\n' "$sections" | sed -n 2p)
if [ -n "$previous" ] && [ "$(printf '%s\n%s\n' "$previous" "$version" | sort -V | tail -n 1)" != "$version" ] ||
   [ "$previous" = "$version" ]; then
  refuse "the version $version is not newer than the one before it in CHANGELOG.md, $previous"
fi
tagged=$(git -C "$tree" rev-parse -q --verify "refs/tags/v$version^{commit}" 2>/dev/null) ||
  refuse "there is no tag v$version"
[ "$tagged" = "$(git -C "$tree" rev-parse HEAD)" ] ||
  refuse "the tag v$version is on commit $tagged, not on the last commit"
echo "$version"
