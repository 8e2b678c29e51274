#!/bin/sh
# End to end: the build installed into a scratch prefix is a working tool.
# The installed migra, started through a symlink on PATH from another
# directory, finds the installed migra-command for its backup and converts
# the installed sample data; a DESTDIR install puts the same files under it.
#
# Usage: install_test.sh CMAKE BUILD_DIR VERSION SANITIZED
set -eu
cmake=$1
build=$2
version=$3
sanitized=$4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/migra-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/installed_migra.sh"

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/migra bin/migra-command; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
for f in share/man/man1/migra.1 share/man/man1/migra-command.1; do
  [ -f "$prefix/$f" ] || [ -f "$prefix/$f.gz" ] || fail "$f is not installed"
done
for f in README.md CHANGELOG.md LICENSE examples/KIVOTA.DAT; do
  [ -f "$prefix/share/doc/migra/$f" ] || fail "share/doc/migra/$f is not installed"
done

sample=$prefix/share/doc/migra/examples/KIVOTA.DAT
check_installed_migra "$prefix/bin" "$sample" "$version" "$scratch"

# Where /proc is not mounted (some containers and chroots), migra is found
# from its name as started and PATH. This needs a mount namespace of its own,
# which only a privileged user gets; and the sanitizers' run-time cannot
# start without /proc.
if [ "$sanitized" = 1 ]; then
  echo "a sanitizer build: the run without /proc is left out"
elif command -v unshare >/dev/null 2>&1 &&
   unshare -m sh -c 'mount -t tmpfs none /proc && [ ! -e /proc/self/exe ]' 2>/dev/null; then
  mkdir "$scratch/noproc"
  cp "$sample" "$scratch/noproc/KIVOTA.DAT"
  status=0
  unshare -m sh -c 'mount -t tmpfs none /proc && cd "$1" &&
                    printf y | env -i PATH="$2:/usr/bin:/bin" migra >log.txt' \
    sh "$scratch/noproc" "$scratch/path" || status=$?
  [ "$status" -eq 0 ] || fail "without /proc, migra ended with status $status"
  cmp -s "$sample" "$scratch/noproc/kivota.OLD" || fail "without /proc, no backup was made"
else
  echo "no mount namespace of its own: the run without /proc is left out"
fi

# A packager's staged install: the same files under DESTDIR.
DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix /usr >/dev/null
[ -x "$scratch/stage/usr/bin/migra" ] && [ -x "$scratch/stage/usr/bin/migra-command" ] ||
  fail "DESTDIR install is incomplete"
echo "installed migra works through a symlink on PATH"
