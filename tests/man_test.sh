#!/bin/sh
# The manual pages render with groff's man macros, and through man, without
# a single warning; migra(1) has the sections and entries a reader looks for.
#
# Usage: man_test.sh PAGE...
# Ends with status 77 (skipped) where groff is missing.
set -eu
command -v groff >/dev/null 2>&1 || { echo "groff is missing: skipped"; exit 77; }
status=0
for page in "$@"; do
  [ -s "$page" ] || { echo "FAIL: $page is missing"; status=1; continue; }
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:"; echo "$warnings"; status=1
  fi
  if command -v man >/dev/null 2>&1; then
    for width in 80 60; do
      warnings=$(MANWIDTH=$width man --warnings=w -l "$page" 2>&1 >/dev/null)
      if [ -n "$warnings" ]; then
        echo "FAIL: man warns about $page at $width columns:"; echo "$warnings"; status=1
      fi
    done
  fi
done

# section PAGE-TEXT NAME: the lines of one section of a rendered page.
section() { printf '%s\n' "$1" | awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name); next } inside'; }
for page in "$@"; do
  case $(basename "$page") in migra.1) ;; *) continue ;; esac
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
  need() {  # need SECTION PATTERN WHAT
    section "$text" "$1" | tr -s ' \n' '  ' | grep -Eq -- "$2" ||
      { echo "FAIL: $page: $1 lacks $3"; status=1; }
  }
  section "$text" DESCRIPTION | sed -n '/[a-z]/{p;q}' | grep -q 'migra converts the data file' ||
    { echo "FAIL: $page: DESCRIPTION does not start with what migra does"; status=1; }
  for option in '--check' '--restore' 'dir' '-q, --quiet' '--large' '-h, --help' '--version'; do
    section "$text" OPTIONS | grep -Eq "^ {7}$option([ ,]|\$)" ||
      { echo "FAIL: $page: OPTIONS lacks $option"; status=1; }
  done
  for mode in 'A run \(convert\)' '--check' '--restore' 'Every mode'; do
    section "$text" "EXIT STATUS" | grep -Eq "^ {3}$mode\$" ||
      { echo "FAIL: $page: EXIT STATUS lacks the mode $mode"; status=1; }
  done
  need EXAMPLES 'migra --check /srv/kivota' "a look, then a conversion"
  need EXAMPLES 'migra --check /data/\*/' "a check of many folders"
  need EXAMPLES 'migra --restore' "a restore"
  need EXAMPLES 'for d in' "a script over folders"
  need FILES 'never overwritten' "that a backup holding other data is never overwritten"
  section "$text" FILES | tr -s ' \n' '  ' | grep -q 'is overwritten' &&
    { echo "FAIL: $page: FILES says a backup is overwritten"; status=1; }
  need "SEE ALSO" 'migra-command\(1\), unix2dos\(1\), sha256sum\(1\)' "migra-command, unix2dos and sha256sum"
  need WINDOWS 'migra: the window is 80x20, too small' "the console window's message"
done
exit "$status"
