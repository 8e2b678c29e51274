#!/bin/sh
# The release that scripts/release.sh made: the checksums; each archive's
# listing, owners and time stamps; the static programs run in an empty
# directory tree (a chroot, as root) and convert the sample data there; the
# Debian package is lintian-clean and its programs work unpacked; both Linux
# artifacts carry one BUILD-INFO, whose checksums are their programs';
# migra.exe is stripped, has no link time stamp, carries its version resource
# and starts under Wine; the zip's texts are plain text for Windows; the web
# page is one file of at most 2 MB of this version, opened by its policy; the
# source tarball holds the committed files alone.
#
# Usage: release_test.sh DIST VERSION WORK
# (WORK: a scratch directory of the release build, for the unpacked files.)
set -eu
dist=$(cd "$1" && pwd)
version=$2
work=$(cd "$3" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
name=migra-$version
. "$top/tests/installed_migra.sh"
check=$work/check
rm -rf "$check"
mkdir -p "$check"
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct)}
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')

# same_lines WHAT ACTUAL-FILE EXPECTED-LINES
same_lines() {
  printf '%s\n' "$3" >"$check/expected"
  diff -u "$check/expected" "$2" >&2 || fail "$1 differs from the expected listing (above)"
}

cd "$dist"
ls >"$check/dist.list"
same_lines "dist/" "$check/dist.list" "SHA256SUMS
$name-linux-x86_64.tar.gz
$name-windows-x64.zip
$name.html
$name.tar.gz
migra_${version}_amd64.deb"
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match"
[ "$(wc -l <SHA256SUMS)" -eq 5 ] || fail "SHA256SUMS does not cover the five artifacts"

# The web page: one file of at most 2 MB, of this version, whose policy
# (default-src 'none', no source allowed) comes first in its head, before
# anything it could apply to; no marker of its template is left.
python3 - "$name.html" "$version" <<'EOF' || fail "$name.html: see above"
import re, sys
path, version = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
assert len(data) <= 2 * 1024 * 1024, f"{len(data)} bytes, more than 2 MB"
text = data.decode("utf-8")
head = re.match(r'<!DOCTYPE html>\s*<html[^>]*>\s*<head>\s*<meta charset="utf-8">\s*'
                r'<meta http-equiv="Content-Security-Policy"\s+content="([^"]*)">', text)
assert head, "the head does not open with its charset and the Content-Security-Policy"
policy = [p.strip() for p in head.group(1).split(";")]
assert policy[0] == "default-src 'none'", f"the policy does not start with default-src 'none': {policy}"
allowing = [p for p in policy if re.search(r"https?:|\*|data:|blob:|'self'|\.", p)]
assert not allowing, f"the policy allows a source: {allowing}"
assert f"<title>MIGRA {version}</title>" in text, f"the title does not name MIGRA {version}"
assert "@MIGRA_" not in text, "a marker of the template is left"
EOF
echo "release: $name.html: $(wc -c <"$name.html") bytes, its policy first: default-src 'none'"

# The Linux tarball.
t=$name-linux-x86_64
tar -tzf "$t.tar.gz" >"$check/linux.list"
same_lines "$t.tar.gz" "$check/linux.list" "$t/
$t/BUILD-INFO
$t/CHANGELOG.md
$t/LICENSE
$t/README.md
$t/examples/
$t/examples/KIVOTA.DAT
$t/man/
$t/man/man1/
$t/man/man1/migra-command.1
$t/man/man1/migra.1
$t/migra
$t/migra-command"
tar --numeric-owner -tvzf "$t.tar.gz" | awk -v stamp="$stamp" '
  $2 != "0/0" || $4 " " $5 != stamp { print "FAIL: owner or time of " $0; bad = 1 }
  $6 ~ /\/migra(-command)?$/ && $1 != "-rwxr-xr-x" { print "FAIL: mode of " $0; bad = 1 }
  END { exit bad }' >&2 || fail "$t.tar.gz: owners, modes or time stamps"
tar -xzf "$t.tar.gz" -C "$check"
linux=$check/$t
for program in migra migra-command; do
  readelf -lW "$linux/$program" | grep -q INTERP && fail "$program in the tarball is not static"
  readelf -SW "$linux/$program" | grep -Eq ' \.(symtab|comment|debug_info) ' &&
    fail "$program in the tarball is not stripped"
done
grep -q "Copyright (c) 2026 The MIGRA authors" "$linux/LICENSE" || fail "LICENSE in the tarball"
[ "$("$linux/migra" --version)" = "migra $version" ] || fail "migra --version from the tarball"

# An empty tree that holds the two programs and the data file and nothing
# else: no C library, no /proc, no /dev.
chroot=$(command -v chroot 2>/dev/null) || chroot=
if [ "$(id -u)" -eq 0 ] && [ -n "$chroot" ]; then
  root=$check/empty-root
  mkdir "$root"
  cp "$linux/migra" "$linux/migra-command" "$root/"
  cp "$linux/examples/KIVOTA.DAT" "$root/KIVOTA.DAT"
  out=$(env -i "$chroot" "$root" /migra --version) || fail "migra --version in an empty tree"
  [ "$out" = "migra $version" ] || fail "migra --version in an empty tree printed: $out"
  status=0
  printf y | env -i "$chroot" "$root" /migra >"$check/chroot.log" || status=$?
  [ "$status" -eq 0 ] || fail "migra in an empty tree ended with $status: $(cat "$check/chroot.log")"
  grep -q "1 file(s) copied" "$check/chroot.log" || fail "no backup in an empty tree"
  cmp -s "$linux/examples/KIVOTA.DAT" "$root/kivota.OLD" || fail "kivota.OLD in an empty tree"
  lines=$(($(wc -c <"$linux/examples/KIVOTA.DAT") / 244))
  [ "$(wc -c <"$root/KIVOTA.DAT")" -eq $((lines * 272)) ] || fail "no conversion in an empty tree"
  echo "release: the static programs print their version and convert in an empty tree"
else
  echo "release: not root: the run of the static programs in an empty tree (chroot) is left out"
fi

# The Debian package.
d=migra_${version}_amd64.deb
dpkg-deb -c "$d" | awk '{ print $NF }' >"$check/deb.list"
same_lines "$d" "$check/deb.list" "./
./usr/
./usr/bin/
./usr/bin/migra
./usr/bin/migra-command
./usr/share/
./usr/share/doc/
./usr/share/doc/migra/
./usr/share/doc/migra/BUILD-INFO
./usr/share/doc/migra/CHANGELOG.md
./usr/share/doc/migra/README.md
./usr/share/doc/migra/changelog.gz
./usr/share/doc/migra/copyright
./usr/share/doc/migra/examples/
./usr/share/doc/migra/examples/KIVOTA.DAT
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/migra-command.1.gz
./usr/share/man/man1/migra.1.gz"
dpkg-deb -c "$d" | awk -v stamp="$stamp" '$2 != "root/root" || $4 " " $5 != stamp { print; bad = 1 }
                                          END { exit bad }' >&2 || fail "$d: owners or time stamps"
# lintian warns when run as root; that is not a finding about the package.
lintian --fail-on error,warning "$d" >"$check/lintian.log" 2>&1 ||
  { cat "$check/lintian.log" >&2; fail "lintian finds errors or warnings in $d"; }
grep -v '^running with root privileges' "$check/lintian.log" || true
dpkg-deb -x "$d" "$check/deb"
grep -q "^License: Expat" "$check/deb/usr/share/doc/migra/copyright" || fail "copyright of $d"
check_installed_migra "$check/deb/usr/bin" "$check/deb/usr/share/doc/migra/examples/KIVOTA.DAT" \
  "$version" "$check"

# A release's version is project()'s alone; a snapshot's says so, and so does
# its BUILD-INFO's first line.
case $version in
  *+snapshot.*) head -n 1 "$linux/BUILD-INFO" | grep -qF "MIGRA $version: a snapshot of the development tree, not a release" ||
                  fail "BUILD-INFO does not say that $version is a snapshot" ;;
  *) echo "$version" | grep -Eqx '[0-9]+\.[0-9]+\.[0-9]+' || fail "the release's version $version is not X.Y.Z"
     [ "$(head -n 1 "$linux/BUILD-INFO")" = "MIGRA $version" ] || fail "BUILD-INFO does not name the release $version" ;;
esac
# One build: the same BUILD-INFO in both, and its checksums are the programs'.
cmp -s "$linux/BUILD-INFO" "$check/deb/usr/share/doc/migra/BUILD-INFO" ||
  fail "the tarball's and the package's BUILD-INFO differ"
for program in migra migra-command; do
  for file in "$linux/$program" "$check/deb/usr/bin/$program"; do
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    grep -q "^$sum .*$program\$" "$linux/BUILD-INFO" || fail "BUILD-INFO lacks the checksum of $file"
  done
done

# The Windows zip.
z=$name-windows-x64.zip
mkdir "$check/windows"
python3 - "$z" "$check/windows" "$epoch" <<'EOF' >"$check/zip.list" || fail "$z: see above"
# Prints the entries; fails on a time stamp or attributes other than the
# release's, or a text file that is not CR LF throughout.
import sys, time, zipfile
path, out, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(epoch)[:6]
stamp = stamp[:5] + (stamp[5] // 2 * 2,)
with zipfile.ZipFile(path) as z:
    assert z.testzip() is None, "a damaged entry"
    for info in z.infolist():
        print(info.filename)
        assert info.date_time == stamp, f"{info.filename}: time {info.date_time}, not {stamp}"
        assert info.external_attr == 0x20, f"{info.filename}: attributes {info.external_attr:#x}"
        if info.filename.endswith(".txt"):
            text = z.read(info)
            assert text and text.count(b"\n") == text.count(b"\r\n"), f"{info.filename}: not CR LF"
            assert b"<!--" not in text, f"{info.filename}: a marker of the README is left"
    z.extractall(out)
EOF
same_lines "$z" "$check/zip.list" "CHANGELOG.txt
LICENSE.txt
MIGRA-MANUAL.txt
README.txt
examples/KIVOTA.DAT
migra.exe"
exe=$check/windows/migra.exe
python3 - "$exe" "$version" <<'EOF' || fail "migra.exe: see above"
# No link time stamp, no symbol table, and a version resource that names the
# program, its version and its licence.
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
stamp, symbols, nsymbols = struct.unpack_from("<III", data, pe + 8)
assert stamp == 0, f"link time stamp {stamp}"
assert symbols == 0 and nsymbols == 0, "a symbol table: not stripped"
nsections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional_size
names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(nsections)]
assert not [n for n in names if n.startswith(b"/") or n.startswith(b".debug")], f"debug sections: {names}"
for text in ["ProductName", "MIGRA", "ProductVersion", sys.argv[2], "MIT License"]:
    assert text.encode("utf-16-le") in data, f"the version resource lacks {text!r}"
EOF
cmp -s "$check/windows/examples/KIVOTA.DAT" "$linux/examples/KIVOTA.DAT" || fail "the zip's sample data"
python3 "$top/tests/readme_txt_test.py" --crlf "$check/windows/README.txt" \
  "$check/windows/CHANGELOG.txt" "$check/windows/MIGRA-MANUAL.txt" ||
  fail "the zip's texts are not plain text for Windows"

wine=$(command -v /usr/lib/wine/wine64 wine64 2>/dev/null | head -n 1) || true
if [ -n "$wine" ]; then
  export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
  unset DISPLAY
  status=0
  # A fixed address-space layout, as in the build's wine-run: with a random
  # one Wine's loader now and then cannot place the system's shared data.
  no_random=
  setarch -R true 2>/dev/null && no_random="setarch -R"
  # shellcheck disable=SC2086 # no_random is empty or two words
  out=$(cd "$check/windows" &&
        timeout 300 $no_random "$wine" migra.exe --version </dev/null 2>/dev/null) ||
    status=$?
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  out=$(printf '%s' "$out" | tr -d '\r')
  if [ "$out" = "migra $version" ]; then
    echo "release: migra.exe --version under Wine prints migra $version"
  else
    fail "migra.exe --version under Wine ended with $status: $out"
  fi
else
  echo "release: no Wine: the start of migra.exe is left out"
fi

# The README's commands, those for the downloaded files included, with the
# tarball's programs.
python3 "$top/tests/readme_commands_test.py" "$work/$name/README.md" "$linux" "$linux/examples/KIVOTA.DAT" \
  --dist "$dist" "$version" || fail "the README's commands do not work with the release"

# The source: the committed files, and nothing else.
tar -tzf "$name.tar.gz" | grep -v '/$' | sort >"$check/source.list"
if git -C "$top" rev-parse --verify -q HEAD >/dev/null; then
  git -C "$top" ls-tree -r --name-only HEAD | sed "s|^|$name/|" | sort >"$check/committed.list"
  diff -u "$check/committed.list" "$check/source.list" >&2 || fail "$name.tar.gz is not the committed files"
fi
grep -qx "$name/LICENSE" "$check/source.list" || fail "no LICENSE in $name.tar.gz"

echo "release $version: every artifact checked"
