#!/usr/bin/env bash
# Runs a Windows program under Wine with a console: Wine gives a process a
# console only when a standard handle is a terminal, so the program runs in a
# tmux session of its own, 80 by 25, with its output to a file. Prints that
# output and ends with the program's exit status.
#   in-console.sh WINE-RUN PROGRAM [ARGUMENTS...]
set -euo pipefail
wine_run=$1
shift
socket=migra-console-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/migra-console-XXXXXX")
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

printf '%q ' "$wine_run" "$@" > "$work/command"
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "bash -c '$(cat "$work/command") > \"$work/log\" 2>&1; echo \$? > \"$work/status\"'"
for _ in $(seq 1 1200); do
  [ -s "$work/status" ] && break
  sleep 0.05
done
cat "$work/log" 2>/dev/null || true
if [ ! -s "$work/status" ]; then
  echo "in-console.sh: the program did not end within 60 s" >&2
  exit 1
fi
exit "$(cat "$work/status")"
