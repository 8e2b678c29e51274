#!/usr/bin/env bash
# End to end under Wine: the built migra.exe on a real Wine console inside
# tmux (Wine gives a process a console only when a standard handle is a
# terminal), read back cell by cell from the pane, and redirected with no
# console at all. The backup is made by Wine's own cmd.exe.
#   e2e.sh WINE-RUN WINE-PREFIX MIGRA-EXE SOURCE-DIR CASE
set -euo pipefail
wine_run=$1
prefix=$2
exe=$3
source_dir=$4
case_name=$5

socket=migra-e2e-$case_name-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/migra-e2e-XXXXXX")
drive_link=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -n "$drive_link" ] && rm -f "$drive_link"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  if tmux -L "$socket" has-session 2>/dev/null; then
    echo "--- screen:" >&2
    tmux -L "$socket" capture-pane -p -t 0 >&2 || true
  fi
  exit 1
}

# The v1.0 sample and what it becomes: every field of a line (widths 22 16 39
# 24 2 6 16 39 39 39) trimmed of blanks at both ends and filled with blanks to
# its new width (22 16 39 24 3 10 39 39 39 39), CR LF after each line.
sample=$source_dir/examples/KIVOTA.DAT
convert_sample() {
  awk 'BEGIN { RS = "\r\n"; ORS = "\r\n"
               split("22 16 39 24 2 6 16 39 39 39", old, " ")
               split("22 16 39 24 3 10 39 39 39 39", new, " ") }
       { at = 1; out = ""
         for (i = 1; i <= 10; i++) {
           f = substr($0, at, old[i]); at += old[i]
           gsub(/^ +| +$/, "", f)
           out = out sprintf("%-" new[i] "s", f)
         }
         print out }' "$sample"
}

# The introduction, rows 1 to 8.
introduction() {
  printf '%s\n' "" \
    "   This program will convert the Kivota v1.0 data files to" \
    "   The new Version 1.1 data files" \
    "" \
    "   Enter a Y to continue- any other key will exit" \
    "" \
    "Your old data file will be copied to KIVOTA.OLD" \
    ""
}

# Wine makes its prefix on the first run; a drive of the prefix is a link in
# its dosdevices folder.
[ -d "$prefix/dosdevices" ] || "$wine_run" cmd /c exit >/dev/null 2>&1
map_drive() {  # LETTER DIRECTORY
  drive_link=$prefix/dosdevices/$1:
  rm -f "$drive_link"
  ln -s "$2" "$drive_link"
}

# Starts migra.exe in a directory on an 80 by 25 terminal, with the given
# environment settings (NAME=value ...); KIVOTA and COMSPEC are the system's
# own unless given.
start() {  # DIRECTORY [NAME=value ...]
  local dir=$1
  shift
  rm -f "$work/status"
  printf '%q ' env -u KIVOTA -u COMSPEC "$@" "$wine_run" "$exe" > "$work/command"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
    "bash -c '$(cat "$work/command"); echo \$? > \"$work/status\"; sleep 120'"
}

screen() { tmux -L "$socket" capture-pane -p -t 0; }
# Row N of the screen, trailing blanks dropped.
row() { screen | sed -n "${1}p" | sed 's/ *$//'; }

wait_for() {  # TEXT: until the screen shows it
  for _ in $(seq 1 400); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}

wait_exit() {  # STATUS: until the program ends, with that status
  for _ in $(seq 1 400); do
    if [ -s "$work/status" ]; then
      local status
      status=$(cat "$work/status")
      [ "$status" = "$1" ] || fail "exit status $status, expected $1"
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not end"
}

still_running() { [ ! -s "$work/status" ] || fail "the program ended: $(cat "$work/status")"; }

stop() { tmux -L "$socket" kill-server 2>/dev/null || true; }

expect_intro() {
  wait_for "Your old data file will be copied to KIVOTA.OLD"
  [ "$(screen | head -8 | sed 's/ *$//')" = "$(introduction)" ] || fail "the introduction is not on rows 1 to 8"
  for r in $(seq 9 25); do [ -z "$(row "$r")" ] || fail "row $r is not blank"; done
}

expect_untouched() {  # DIRECTORY
  cmp -s "$1/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
  [ "$(ls "$1")" = "KIVOTA.DAT" ] || fail "other files in the directory: $(ls "$1" | tr '\n' ' ')"
}

expect_converted() {  # DIRECTORY
  cmp -s "$1/KIVOTA.DAT" <(convert_sample) || fail "KIVOTA.DAT is not the converted sample"
  # Wine's cmd.exe made the backup under the name the command gives.
  cmp -s "$1/kivota.OLD" "$sample" || fail "no backup kivota.OLD made by cmd.exe"
  [ "$(ls "$1" | tr '\n' ' ')" = "KIVOTA.DAT kivota.OLD " ] || fail "files: $(ls "$1" | tr '\n' ' ')"
}

expect_sign_off() {
  [ "$(row 1)" = "MIGRA.EXE By Q.Morrant" ] || fail "row 1 is not the sign-off"
}

home=$work/home
mkdir -p "$home"
cp "$sample" "$home/KIVOTA.DAT"

case $case_name in
  other_keys_leave_everything)
    # n, F1 and Escape each end the program with nothing touched. Ctrl-C
    # from the terminal never ends it (Wine turns it into a console event;
    # as a key it is tested by injection in the console tests).
    for key in n F1 Escape; do
      start "$home"
      expect_intro
      tmux -L "$socket" send-keys -t 0 C-c
      sleep 0.3
      still_running
      tmux -L "$socket" send-keys -t 0 "$key"
      wait_exit 0
      expect_sign_off
      expect_untouched "$home"
      stop
    done
    ;;

  y_converts)
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_sign_off
    [ -z "$(row 2)" ] || fail "row 2 is not blank after the sign-off"
    expect_converted "$home"
    ;;

  kivota_names_another_drive)
    # KIVOTA=M:\DATA: drive M: is selected and the data there is converted;
    # the directory the program started in stays as it was.
    mkdir -p "$work/m/DATA"
    cp "$sample" "$work/m/DATA/KIVOTA.DAT"
    map_drive m "$work/m"
    start "$home" 'KIVOTA=M:\DATA'
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_converted "$work/m/DATA"
    expect_untouched "$home"
    ;;

  kivota_create_dialogue)
    # KIVOTA=N:\NEW does not exist: the dialogue makes it, and the run goes on
    # in N:'s current directory (its root), which holds the data.
    mkdir -p "$work/n"
    cp "$sample" "$work/n/KIVOTA.DAT"
    map_drive n "$work/n"
    start "$home" 'KIVOTA=N:\NEW'
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for 'N:\NEW does not exist. Create ?'
    [ "$(row 9)" = 'N:\NEW does not exist. Create ?' ] || fail "the question is not on row 9"
    tmux -L "$socket" send-keys -t 0 Y
    wait_exit 0
    [ -d "$work/n/NEW" ] || fail "N:\\NEW was not made"
    rmdir "$work/n/NEW"
    expect_converted "$work/n"
    expect_untouched "$home"
    ;;

  missing_data_file)
    # The report on the console, the key wait, exit status 255.
    rm "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "Hit any key to return to system"
    screen | grep -qE '^File not found in line 0 of module MIGRA    at address [0-9A-F]{4}:[0-9A-F]{4}$' ||
      fail "no report line"
    sleep 0.3
    still_running
    tmux -L "$socket" send-keys -t 0 x
    wait_exit 255
    [ -z "$(ls "$home")" ] || fail "files left: $(ls "$home")"
    ;;

  redirected)
    # No console at all: text to standard output with CR LF, keys from
    # standard input.
    status=0
    (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 0 ] || fail "exit status $status"
    expect_converted "$home"
    intro=$(introduction | sed 's/$/\r/')
    [ "$(head -8 "$work/out")" = "$intro" ] || fail "the introduction is not the output's start"
    tail -c 24 "$work/out" | cmp -s - <(printf 'MIGRA.EXE By Q.Morrant\r\n') ||
      fail "the output does not end with the sign-off"
    grep -q "working  24 " "$work/out" || fail "no progress for record 24"

    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    status=0
    (cd "$home" && printf n | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 0 ] || fail "exit status $status after n"
    expect_untouched "$home"
    ;;

  two_runs_at_once)
    # Two redirected runs started together on one folder, a few times over:
    # the file is converted once, and the backup keeps the old data.
    for round in 1 2 3 4; do
      rm -f "$home/kivota.OLD"
      cp "$sample" "$home/KIVOTA.DAT"
      (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out1" 2>/dev/null) &
      first=$!
      (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out2" 2>/dev/null) &
      second=$!
      status1=0
      status2=0
      wait "$first" || status1=$?
      wait "$second" || status2=$?
      for status in "$status1" "$status2"; do
        [ "$status" = 0 ] || [ "$status" = 255 ] || fail "round $round: exit status $status"
      done
      expect_converted "$home"
    done
    ;;

  held_then_killed)
    # A run that waits at its key after a report holds the folder: a second
    # run there touches nothing and reports error 70. Once the first is
    # killed, the system has let the lock go, and a third run goes on (to its
    # own report of the missing data file).
    rm "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "Hit any key to return to system"
    status=0
    (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 255 ] || fail "exit status $status while the folder is held"
    grep -qE 'Permission denied in line 0 of module MIGRA    at address [0-9A-F]{4}:[0-9A-F]{4}' \
      "$work/out" || fail "no Permission denied report: $(cat "$work/out")"
    [ -z "$(ls "$home")" ] || fail "files left by the blocked run: $(ls "$home")"
    # The first run's processes: those whose working directory is the folder
    # (other tests' runs stand elsewhere).
    for pid in $(pgrep -f 'migra\.exe' || true); do
      [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$home" ] && kill -KILL "$pid" 2>/dev/null
    done
    stop
    sleep 0.5
    status=0
    (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 255 ] || fail "exit status $status after the kill"
    grep -q "File not found in line 0" "$work/out" || fail "the run after the kill: $(cat "$work/out")"
    ;;

  killed_during_backup)
    # A redirected run killed (SIGKILL) while its interpreter, a slow
    # stand-in, makes the backup: the interpreter ends with the run, so it
    # never writes the backup after the run's lock is gone. A second run then
    # converts, with Wine's cmd.exe making the backup.
    slow=${6:?the slow interpreter}
    dos_path() { printf 'Z:%s' "$1" | tr / '\\'; }
    # The processes of a program whose working directory is the folder.
    in_home() { for pid in $(pgrep -f "$1" || true); do
                  [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$home" ] && echo "$pid"
                done; true; }
    # Wine sets COMSPEC for the first Windows process it starts; a cmd.exe
    # gives migra.exe the stand-in instead.
    (cd "$home" && printf y | env -u KIVOTA "$wine_run" cmd /c \
       "set ComSpec=$(dos_path "$slow")&& $(dos_path "$exe")" > "$work/out" 2>/dev/null) &
    for _ in $(seq 1 400); do [ -e "$home/started" ] && break; sleep 0.05; done
    [ -e "$home/started" ] || fail "the interpreter never started: $(cat "$work/out")"
    [ -n "$(in_home 'migra_slow_interpreter\.exe')" ] || fail "no interpreter process"
    pids=$(in_home 'migra\.exe')
    [ -n "$pids" ] || fail "no migra.exe process in the folder"
    kill -KILL $pids
    wait || true
    for _ in $(seq 1 100); do
      [ -z "$(in_home 'migra_slow_interpreter\.exe')" ] && break
      sleep 0.05
    done
    [ -z "$(in_home 'migra_slow_interpreter\.exe')" ] || fail "the interpreter outlived the killed run"
    touch "$home/go"
    sleep 0.5
    [ ! -e "$home/done" ] && [ ! -e "$home/KIVOTA.OLD" ] || fail "the interpreter copied after the kill"
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    rm -f "$home/started" "$home/go"
    status=0
    (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 0 ] || fail "exit status $status of the second run: $(cat "$work/out")"
    expect_converted "$home"
    ;;

  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
