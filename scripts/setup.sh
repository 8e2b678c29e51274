#!/usr/bin/env bash
# Installs the Debian packages that building MIGRA needs (with --tests, also
# those that testing it needs; with --release, those that scripts/release.sh
# needs, which --tests includes; with --web, those that the web page's tests
# need, scripts/web-tests.sh, which --tests includes too), when they are
# missing. As root it installs them; otherwise it prints the apt-get command
# and ends with status 1.
#
# The web page's tools are looked for as commands, not as packages: a node
# installed in another way than Debian's (which brings its own npm) is used
# as it is, and Debian's npm package cannot be installed beside it.
#
# On a host without dpkg-query the packages cannot be checked: it then says
# what to install and stops. MIGRA_SKIP_SETUP=1 (or --skip) skips the check,
# for a user who has installed the tools in another way.
set -euo pipefail

tests=no
release=no
web=no
fuzz=no
skip=${MIGRA_SKIP_SETUP:-0}
for arg in "$@"; do
  case "$arg" in
    --tests) tests=yes release=yes web=yes ;;
    --release) release=yes ;;
    --web) web=yes ;;
    --fuzz) fuzz=yes ;;
    --skip) skip=1 ;;
    *) echo "setup.sh: unknown argument: $arg (use --tests, --release, --web, --fuzz, --skip)" >&2; exit 2 ;;
  esac
done
[ "$skip" = 1 ] && exit 0

packages=(cmake g++ make)
if [ "$tests" = yes ]; then
  # The packaging and manual page tests use dpkg-dev (dpkg-shlibdeps) and groff;
  # the tests of what a replaced file keeps use acl (setfacl, getfacl); the
  # README tests (its commands, the zip's README.txt made of it) python3.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux libvterm-dev pkg-config
             dpkg-dev groff-base acl python3)
  # The Windows host: the cross compiler, GoogleTest's sources and Wine.
  packages+=(g++-mingw-w64-x86-64-posix googletest wine64)
  # The format and lint checks (scripts/format.sh).
  packages+=(clang-format clang-tidy)
fi
if [ "$release" = yes ]; then
  # The release: the Windows cross compiler, dpkg-deb and dpkg-shlibdeps,
  # python3 for the zip and groff for its text of the manual page, lintian
  # and Wine for its check.
  packages+=(g++-mingw-w64-x86-64-posix dpkg-dev python3 groff-base lintian wine64)
fi
if [ "$fuzz" = yes ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The web page (migra-VERSION.html, which the release carries too) is built
# with Debian's Emscripten; its tests drive Debian's Chromium through
# puppeteer-core, which npm installs from tests/web/package-lock.json. Each
# pair: the command, and the Debian package that gives it.
commands=()
if [ "$release" = yes ]; then
  commands+=(emcc:emscripten)
fi
if [ "$web" = yes ]; then
  [ "$release" = yes ] || commands+=(emcc:emscripten)
  commands+=(chromium:chromium node:nodejs npm:npm g++:g++ cmake:cmake make:make)
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  {
    echo "This host has no dpkg-query, so the packages that MIGRA needs cannot be checked."
    echo "Install these with the host's own package manager:"
    echo "  - a C++20 compiler (MIGRA is built and tested with GCC 12 and Clang 14)"
    echo "  - CMake 3.22 or later, and make"
    if [ "$tests" = yes ]; then
      echo "  - for the tests: GoogleTest with GoogleMock, Google Benchmark, pkg-config,"
      echo "    libvterm (with its development files) and tmux; groff for the manual pages;"
      echo "    setfacl and getfacl (acl) for the tests of ACLs; python3 for the README tests;"
      echo "    for the Windows host, MinGW-w64 (the posix-thread g++), GoogleTest's sources and Wine"
    fi
    if [ "$release" = yes ]; then
      echo "  - for the release: MinGW-w64 (the posix-thread g++), dpkg-dev, python3, groff, lintian, Wine"
    fi
    if [ "$fuzz" = yes ]; then
      echo "  - for the fuzz targets: clang with its sanitizer and libFuzzer run-time"
    fi
    if [ "$release" = yes ] || [ "$web" = yes ]; then
      echo "  - for the web page: Emscripten (emcc; MIGRA is built with 3.1.6)"
    fi
    if [ "$web" = yes ]; then
      echo "  - for the web page's tests: Chromium, node and npm"
    fi
    names=("${packages[@]}")
    for pair in ${commands[@]+"${commands[@]}"}; do names+=("${pair#*:}"); done
    echo "(the Debian names: ${names[*]})."
    echo "Then run again with MIGRA_SKIP_SETUP=1 in the environment to skip this check."
  } >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
for pair in ${commands[@]+"${commands[@]}"}; do
  package=${pair#*:}
  if ! command -v "${pair%%:*}" >/dev/null 2>&1 && [[ " ${missing[*]} " != *" $package "* ]]; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Run this first, then try again:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  echo "(or, with the tools installed in another way, set MIGRA_SKIP_SETUP=1)" >&2
  exit 1
fi
