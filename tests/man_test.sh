#!/bin/sh
# The manual pages render with groff's man macros, and through man, without
# a single warning.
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
exit "$status"
