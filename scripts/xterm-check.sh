#!/usr/bin/env bash
# The screen in a real terminal emulator: the built migra in xterm, under a
# virtual X display (Xvfb), with xterm's default colours set to black on
# white, so that any cell the program leaves in the terminal's own colours
# shows as white. Screenshots of the xterm window (ImageMagick's import) are
# compared by colour: the program's screen is light grey (xterm's colour 7,
# gray90) on black, so a white pixel is a fault.
#
#   1. the introduction at 80x25;
#   2. the window grown to 100x30 at the question: drawn anew, the grown part
#      black, the introduction at the top left;
#   3. back to 80x25; Y with no data file: the interpreter's "File not found"
#      and the fatal report after it, all grey on black (the key wait);
#   4. a second run with the data file, the window grown at the question, Y:
#      converted, exit status 0.
#
# Usage: scripts/xterm-check.sh [BUILD-DIR]  (build-dev/, the dev preset's, by default)
# The screenshots stay in BUILD-DIR/xterm-check/ for a look. As root on Debian
# it installs xterm, xvfb, xdotool and imagemagick when they are missing.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-dev}" 2>/dev/null && pwd) || {
  echo "xterm-check: no build directory ${1:-$top/build-dev}" >&2
  exit 1
}
[ -x "$build/migra" ] || {
  echo "xterm-check: no $build/migra; build first" >&2
  exit 1
}

missing=()
for tool in xterm:xterm Xvfb:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "xterm-check: missing ${missing[*]}; run: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
    >/dev/null || exit 1
fi

out="$build/xterm-check"
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

failed=0
fail() {
  echo "xterm-check: FAIL: $*" >&2
  failed=1
}

# Starts migra in a fresh xterm of 80x25 in directory $1; sets $window.
start_xterm() {
  local dir=$1 name=$2
  xterm -name migracheck -title "$name" -geometry 80x25 -fa '' -fn fixed -b 0 -bg white -fg black \
    +sb -xrm 'XTerm*allowSendEvents: true' -e sh -c "cd '$dir' && TERM=xterm PATH='$build':/usr/bin:/bin '$build/migra'; \
      echo \$? > '$dir/status'; sleep 60" &
  pids+=($!)
  window=
  for _ in $(seq 100); do
    window=$(xdotool search --name "^$name\$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || {
    fail "no xterm window"
    exit 1
  }
}

# The number of pixels of a colour (#RRGGBB) in a screenshot.
pixels() {
  convert "$1" -format %c histogram:info:- | awk -v c="$2" 'toupper($0) ~ toupper(c) {
    gsub(":", "", $1); n += $1 } END { print n + 0 }'
}

# Takes a screenshot of the window as $out/$1.png and checks it: no white
# pixel, some grey ones; prints its size.
shot() {
  local png="$out/$1.png"
  sleep 0.7
  import -window "$window" "$png" || {
    fail "$1: no screenshot"
    return
  }
  local white grey size
  white=$(pixels "$png" '#FFFFFF')
  grey=$(pixels "$png" '#E5E5E5')
  size=$(identify -format %wx%h "$png")
  echo "xterm-check: $1: ${size} pixels, ${white} white, ${grey} grey"
  [ "$white" -eq 0 ] || fail "$1: $white pixels in the terminal's own background"
  [ "$grey" -gt 0 ] || fail "$1: no text in light grey"
}

# Resizes the xterm to columns x rows (character cells).
resize() {
  xdotool windowsize --usehints "$window" "$1" "$2"
}

wait_status() {
  for _ in $(seq 100); do
    [ -s "$1/status" ] && { cat "$1/status"; return; }
    sleep 0.1
  done
  echo none
}

# Run 1: no data file, a resize at the question, the interpreter's failure
# and the report.
run1="$work/run1"
mkdir -p "$run1"
start_xterm "$run1" migra-check-1
shot 1-introduction
resize 100 30
shot 2-grown
resize 80 25
shot 3-back
xdotool type --window "$window" y
shot 4-report
xdotool type --window "$window" x
status=$(wait_status "$run1")
[ "$status" = 255 ] || fail "run 1 ended with status $status, not 255"

# Run 2: a conversion after a resize at the question.
run2="$work/run2"
mkdir -p "$run2"
cp "$top/examples/KIVOTA.DAT" "$run2/"
start_xterm "$run2" migra-check-2
resize 120 40
shot 5-grown
xdotool type --window "$window" y
status=$(wait_status "$run2")
[ "$status" = 0 ] || fail "run 2 ended with status $status, not 0"
cmp -s "$top/examples/KIVOTA.DAT" "$run2/kivota.OLD" || fail "run 2: no backup of the data"

if [ "$failed" -ne 0 ]; then
  echo "xterm-check: failed; screenshots in $out" >&2
  exit 1
fi
echo "xterm-check passed; screenshots in $out"
