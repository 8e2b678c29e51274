#!/usr/bin/env bash
# Makes the release from the last commit (HEAD; what is not committed never
# gets in), in dist/:
#   migra-VERSION-linux-x86_64.tar.gz  the programs linked fully statically,
#                                      the manual pages and the documents
#   migra_VERSION_amd64.deb            the Debian package (the programs linked
#                                      against the system's C library)
#   migra-VERSION-windows-x64.zip      migra.exe and the documents for Windows
#   migra-VERSION.html                 the web page: the program compiled to
#                                      WebAssembly (Emscripten) in one file
#   migra-VERSION.tar.gz               the source: the committed files
#   SHA256SUMS
# The build is reproducible: every time stamp is SOURCE_DATE_EPOCH, the time
# of the last commit, and no path of the build machine gets into a file, so
# two runs on one commit give the same bytes. The artifacts are checked at the
# end (tests/release_test.sh).
#
#   release.sh              the release: refused unless CHANGELOG.md has no
#                           unreleased entries, its newest section is the
#                           version of project() and the commit is tagged
#                           vX.Y.Z (scripts/release-version.sh)
#   release.sh --snapshot   the development tree as it stands, for the test
#                           command: the same artifacts and checks, with a
#                           version that says it is a snapshot
#                           (1.1.0+snapshot.DATE.gCOMMIT) everywhere it shows
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${MIGRA_JOBS:-$(nproc)}
mode=()
case $# in
  0) ;;
  1) [ "$1" = --snapshot ] || { echo "usage: release.sh [--snapshot]" >&2; exit 2; }
     mode=(--snapshot) ;;
  *) echo "usage: release.sh [--snapshot]" >&2; exit 2 ;;
esac

# Refused before anything is built; prints the version to build.
version=$("$top/scripts/release-version.sh" "${mode[@]}" "$top")
base_version=${version%%+*}
suffix=${version#"$base_version"}
"$top/scripts/setup.sh" --release

export LC_ALL=C TZ=UTC
umask 022
commit=$(git -C "$top" rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: the work tree has changes that are not committed; the release is made from $commit"
fi

# Everything is built under one scratch directory, whose path the compilers
# are told to write as "." (-ffile-prefix-map).
work=$top/build-dist
dist=$top/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"
name=migra-$version
git -C "$top" archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$dist/$name.tar.gz"
tar -xzf "$dist/$name.tar.gz" -C "$work"
src=$work/$name

# The release flags: optimised (Release), hardened, warnings as errors, the
# linker's warnings too (a static C library warns of the functions that would
# still need its shared libraries at run time).
cxxflags="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -ffile-prefix-map=$work=."
ldflags="-Wl,-z,relro,-z,now -Wl,--fatal-warnings"
configure() {  # configure BUILD-DIR CMAKE-ARGUMENTS...
  local build=$1
  shift
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIGRA_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr "-DMIGRA_VERSION_SUFFIX=$suffix" "$@" >"$build.configure.log" ||
    { cat "$build.configure.log" >&2; exit 1; }
}
configure "$work/linux-static" "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=-static $ldflags"
configure "$work/linux-deb" "-DCMAKE_CXX_FLAGS=$cxxflags -fPIE" "-DCMAKE_EXE_LINKER_FLAGS=-pie $ldflags"
# migra.exe is stripped by the linker (-s): a later strip would give it a
# time stamp.
configure "$work/windows" --toolchain "$src/cmake/mingw-w64.cmake" "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$work=." \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
# The web page, with Debian's Emscripten (MinSizeRel: the page is one file
# of at most 2 MB, which its build checks). Its JavaScript tools find
# Debian's acorn through NODE_PATH, which the build sets.
configure "$work/web" --toolchain "$src/cmake/emscripten.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$work=."
for build in linux-static linux-deb windows web; do
  echo "release: building $build"
  cmake --build "$work/$build" -j"$jobs" >"$work/$build.build.log" 2>&1 ||
    { tail -n 60 "$work/$build.build.log" >&2; exit 1; }
done

# Stripped as Debian strips programs: no symbols, no .comment and .note.
strip_program() { strip --strip-all --remove-section=.comment --remove-section=.note "$1"; }
# Every file of a staged tree gets fixed permissions and the one time stamp.
normalise() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  [ $# -lt 2 ] || chmod 0755 "${@:2}"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
tar_gz() {  # tar_gz ARCHIVE DIR-IN-WORK
  tar -C "$work" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$2" | gzip -9n >"$1"
}

# The programs of both Linux builds, stripped, and what tells the builds
# apart and together: BUILD-INFO, in the tarball and in the package.
linux=$work/$name-linux-x86_64
deb=$work/deb
mkdir -p "$linux/man/man1" "$linux/examples"
DESTDIR=$deb cmake --install "$work/linux-deb" >/dev/null
for program in migra migra-command; do
  cp "$work/linux-static/$program" "$linux/$program"
  strip_program "$linux/$program"
  strip_program "$deb/usr/bin/$program"
done
{
  if [ -n "$suffix" ]; then
    echo "MIGRA $version: a snapshot of the development tree, not a release of $base_version"
  else
    echo "MIGRA $version"
  fi
  echo "Source: commit $commit ($name.tar.gz)"
  echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "Compilers: $(g++ --version | head -n 1); $(x86_64-w64-mingw32-g++-posix --version | head -n 1)"
  echo "Flags: Release, ${cxxflags//$work/BUILD-DIRECTORY}; $ldflags; -static (tarball), -fPIE -pie (.deb)"
  echo
  echo "The programs of this build (SHA-256):"
  (cd "$linux" && sha256sum migra migra-command) | sed 's|  |  linux-x86_64 tarball, static: |'
  (cd "$deb" && sha256sum usr/bin/migra usr/bin/migra-command) | sed 's|  |  .deb, dynamic: /|'
} >"$work/BUILD-INFO"

# The Linux tarball: the static programs at the top, beside each other.
cp "$work/linux-static/man/migra.1" "$work/linux-static/man/migra-command.1" "$linux/man/man1/"
cp "$src/README.md" "$src/LICENSE" "$src/CHANGELOG.md" "$work/BUILD-INFO" "$linux/"
cp "$src/examples/KIVOTA.DAT" "$linux/examples/"
normalise "$linux" "$linux/migra" "$linux/migra-command"
tar_gz "$dist/$name-linux-x86_64.tar.gz" "$name-linux-x86_64"

# The Debian package, built with dpkg-deb from the staged install.
doc=$deb/usr/share/doc/migra
rm "$doc/LICENSE"  # the licence is in the copyright file
cp "$work/BUILD-INFO" "$doc/"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: migra"
  echo
  echo "Files: *"
  echo "Copyright: 2026 The MIGRA authors"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission/,$p' "$src/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' "$work/linux-deb/debian-fields")
{
  echo "migra ($version) unstable; urgency=medium"
  echo
  if [ -n "$suffix" ]; then
    echo "  * Snapshot of the development tree, not a release; the changes are in"
    echo "    /usr/share/doc/migra/CHANGELOG.md, under Unreleased."
  else
    echo "  * Release $version; the changes are in /usr/share/doc/migra/CHANGELOG.md."
  fi
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
mkdir -p "$work/shlibs/debian" "$deb/DEBIAN"
printf 'Source: migra\n\nPackage: migra\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" &&
          dpkg-shlibdeps -O -e"$deb/usr/bin/migra" -e"$deb/usr/bin/migra-command" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
# The installed size in KiB as dpkg counts it: each file rounded up.
size=$(find "$deb" -path "$deb/DEBIAN" -prune -o -type f -printf '%s\n' |
       awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
{
  echo "Package: migra"
  echo "Version: $version"
  echo "Architecture: amd64"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  cat "$work/linux-deb/debian-fields"
} >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
normalise "$deb" "$deb/usr/bin/migra" "$deb/usr/bin/migra-command"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/migra_${version}_amd64.deb" >/dev/null

# The Windows zip: migra.exe at the top, the documents as Windows text in 80
# columns (scripts/readme-txt.py: the README's Windows part, the changelog's
# part for users, the manual page rendered as the tarball's), the sample data
# in examples\.
win=$work/$name-windows-x64
mkdir -p "$win/examples"
cp "$work/windows/migra.exe" "$win/migra.exe"
python3 "$src/scripts/readme-txt.py" "$src/README.md" >"$win/README.txt"
python3 "$src/scripts/readme-txt.py" --changelog "$src/CHANGELOG.md" >"$win/CHANGELOG.txt"
python3 "$src/scripts/readme-txt.py" --manual "$work/linux-static/man/migra.1" >"$win/MIGRA-MANUAL.txt"
sed 's/\r$//; s/$/\r/' "$src/LICENSE" >"$win/LICENSE.txt"
cp "$src/examples/KIVOTA.DAT" "$win/examples/"
python3 - "$win" "$dist/$name-windows-x64.zip" <<'EOF'
# Sorted entries, each with the release's time stamp and fixed attributes.
import os, sys, time, zipfile
root, out = sys.argv[1], sys.argv[2]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
names = sorted(os.path.relpath(os.path.join(d, f), root)
               for d, _, files in os.walk(root) for f in files)
with zipfile.ZipFile(out, "w") as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0           # MS-DOS attributes
        info.external_attr = 0x20        # archive
        with open(os.path.join(root, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
EOF

# The web page, as its build made it.
cp "$work/web/$name.html" "$dist/$name.html"
touch -d "@$SOURCE_DATE_EPOCH" "$dist/$name.html"

(cd "$dist" && sha256sum "$name-linux-x86_64.tar.gz" "migra_${version}_amd64.deb" \
                         "$name-windows-x64.zip" "$name.html" "$name.tar.gz" >SHA256SUMS)
echo "release $version (commit $commit, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH) in $dist:"
(cd "$dist" && cat SHA256SUMS)

sh "$top/tests/release_test.sh" "$dist" "$version" "$work"
