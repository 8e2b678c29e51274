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
share/doc/migra/README.md share/doc/migra/CHANGELOG.md share/doc/migra/LICENSE
share/doc/migra/examples/KIVOTA.DAT"
tar -tzf "$tarball" >"$scratch/tar.list"
dpkg-deb -c "$deb" >"$scratch/deb.list"
for f in $expected; do
  grep -q "^migra-$version-Linux/$f\$" "$scratch/tar.list" || fail "$f is not in the tarball"
  grep -q " \./usr/$f\$" "$scratch/deb.list" || fail "$f is not in the Debian package"
done

[ "$(dpkg-deb -f "$deb" Package)" = migra ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -x "$deb" "$scratch/root"
# Every shared library the programs load is declared: the C library always,
# the C++ library when it is not linked into the programs.
depends=$(dpkg-deb -f "$deb" Depends)
needed=$(for program in migra migra-command; do
  objdump -p "$scratch/root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'
done | sort -u)
for pair in libc.so.6:libc6 libstdc++.so.6:libstdc++6 libgcc_s.so.1:libgcc-s1; do
  soname=${pair%%:*}
  package=${pair#*:}
  if echo "$needed" | grep -qx "$soname"; then
    echo "$depends" | grep -q "$package" || fail "Depends lacks $package: $depends"
  fi
done
echo "$needed" | grep -qx libc.so.6 || fail "the programs do not load the C library: $needed"

check_installed_migra "$scratch/root/usr/bin" "$scratch/root/usr/share/doc/migra/examples/KIVOTA.DAT" \
  "$version" "$scratch"
echo "packages are complete; the packaged migra works"
