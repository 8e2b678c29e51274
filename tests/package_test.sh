#!/bin/sh
# End to end: the packages that CPack makes of the build. The tarball and the
# Debian package hold the two programs, the manual pages and the documents;
# the Debian package declares its library dependencies; the programs
# unpacked from it (dpkg -x, nothing is installed on the system) convert the
# sample data through a symlink on PATH.
#
# Usage: package_test.sh CPACK_CONFIG VERSION
# Ends with status 77 (skipped) where the Debian tools are missing.
set -eu
config=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: skipped"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/migra-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/installed_migra.sh"

cpack --config "$config" -G "TGZ;DEB" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
tarball=$scratch/out/migra-$version-Linux.tar.gz
[ -f "$tarball" ] || fail "no $tarball: $(ls "$scratch/out")"
deb=$(ls "$scratch"/out/migra_"$version"_*.deb 2>/dev/null) || fail "no .deb: $(ls "$scratch/out")"

expected="bin/migra bin/migra-command share/man/man1/migra.1.gz share/man/man1/migra-command.1.gz
share/doc/migra/README.md share/doc/migra/CHANGELOG.md share/doc/migra/examples/KIVOTA.DAT"
tar -tzf "$tarball" >"$scratch/tar.list"
dpkg-deb -c "$deb" >"$scratch/deb.list"
for f in $expected; do
  grep -q "^migra-$version-Linux/$f\$" "$scratch/tar.list" || fail "$f is not in the tarball"
  grep -q " \./usr/$f\$" "$scratch/deb.list" || fail "$f is not in the Debian package"
done

[ "$(dpkg-deb -f "$deb" Package)" = migra ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$scratch/root"
check_installed_migra "$scratch/root/usr/bin" "$scratch/root/usr/share/doc/migra/examples/KIVOTA.DAT" \
  "$version" "$scratch"
echo "packages are complete; the packaged migra works"
