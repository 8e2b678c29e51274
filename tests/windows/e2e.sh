#!/usr/bin/env bash
# End to end under Wine: the built migra.exe on a real Wine console inside
# tmux (Wine gives a process a console only when a standard handle is a
# terminal), read back cell by cell from the pane, and redirected with no
# console at all. The backup is made by Wine's own cmd.exe.
#
# Started by Wine straight from the shell, migra.exe is the only process on
# the console Wine made for it, as when it is double-clicked: its last screen
# stays until a key is pressed. Started through "cmd /c" it shares the
# console with cmd.exe, as when it is run from the command prompt, and ends
# at once.
#
# What the program shows and what the data becomes are the POSIX tests' own,
# from migra_expected (tests/windows/expected.cc), built for this machine.
#   e2e.sh WINE-RUN WINE-PREFIX MIGRA-EXE MIGRA-EXPECTED SOURCE-DIR CASE
set -euo pipefail
wine_run=$1
prefix=$2
exe=$3
expected=$4
source_dir=$5
case_name=$6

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

# The v1.0 sample; a v1.0 file converted field by field, and the texts the
# screen and the output show.
sample=$source_dir/examples/KIVOTA.DAT
convert_sample() { "$expected" convert "${1:-$sample}"; }  # [FILE]
introduction() { "$expected" introduction; }                # rows 1 to 8
copied_to=$("$expected" copied-to)
sign_off=$("$expected" sign-off)
hit_any_key=$("$expected" hit-any-key)
reported_at=$("$expected" reported-at)
# The address a report ends with.
address='[0-9A-F]{4}:[0-9A-F]{4}'

# Wine makes its prefix on the first run; a drive of the prefix is a link in
# its dosdevices folder.
[ -d "$prefix/dosdevices" ] || "$wine_run" cmd /c exit >/dev/null 2>&1
map_drive() {  # LETTER DIRECTORY
  drive_link=$prefix/dosdevices/$1:
  rm -f "$drive_link"
  ln -s "$2" "$drive_link"
}

# The program as cmd.exe names it.
win_exe=Z:$(printf '%s' "$exe" | tr / '\\')

# Starts migra.exe in a directory on a terminal of $columns by $rows (80 by
# 25 unless set), with the given environment settings (NAME=value ...);
# KIVOTA and COMSPEC are the system's own unless given. With from_cmd=1 it is
# started through "cmd /c"; its arguments are those in the array args. With
# out_to set, its standard output goes to that file. With resizer set (the
# launcher resize_console.exe), it is started through it, and resize_console
# resizes its console. With err_to set, its standard error goes to that file.
columns=80
rows=25
from_cmd=0
resizer=
args=()
out_to=
err_to=
start() {  # DIRECTORY [NAME=value ...]
  local dir=$1
  shift
  rm -f "$work/status"
  if [ -n "$resizer" ]; then
    printf '%q ' env -u KIVOTA -u COMSPEC "$@" "$wine_run" "$resizer" \
      "Z:$(printf '%s' "$work/resize" | tr / '\\')" "$win_exe" > "$work/command"
  elif [ "$from_cmd" = 1 ]; then
    printf '%q ' env -u KIVOTA -u COMSPEC "$@" "$wine_run" cmd /c "$win_exe" "${args[@]}" > "$work/command"
  else
    printf '%q ' env -u KIVOTA -u COMSPEC "$@" "$wine_run" "$exe" "${args[@]}" > "$work/command"
  fi
  [ -z "$out_to" ] || printf '> %q ' "$out_to" >> "$work/command"
  [ -z "$err_to" ] || printf '2> %q ' "$err_to" >> "$work/command"
  tmux -L "$socket" -f /dev/null new-session -d -x "$columns" -y "$rows" -c "$dir" \
    "bash -c '$(cat "$work/command"); echo \$? > \"$work/status\"; sleep 120'"
}

# Until CHECK... succeeds: tried every 50 ms for 20 s at most; fails if it
# never does.
eventually() {  # CHECK...
  for _ in $(seq 1 400); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

screen() { tmux -L "$socket" capture-pane -p -t 0; }
# The screen's text with every blank and row end taken out: a text that
# Wine's console wrapped is found whole in it.
squeezed() { tr -d ' \n'; }
# Until the screen, squeezed, holds TEXT squeezed: found however Wine's
# console wrapped it.
shows_squeezed() {  # SQUEEZED-TEXT
  local shown
  shown=$(screen | squeezed) || return 1
  grep -qF -- "$1" <<<"$shown"
}
wait_for_squeezed() {  # TEXT
  eventually shows_squeezed "$(printf '%s' "$1" | squeezed)" || fail "the screen never showed: $1"
}
# Row N of the screen, trailing blanks dropped.
row() { screen | sed -n "${1}p" | sed 's/ *$//'; }

# Whether the screen holds a match of grep's PATTERN. The screen is taken
# whole first: a grep that ends at its first match would cut tmux off.
shows() {  # GREP-OPTION... PATTERN
  local shown
  shown=$(screen) || return 1
  grep -q "$@" <<<"$shown"
}

# A run with its output redirected and a "y" typed, KIVOTA and COMSPEC the
# system's own: its output in $work/out, its errors in $work/err, its exit
# status in `status`.
run_y() {  # [ARGUMENT...]
  status=0
  (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" "$@" > "$work/out" 2> "$work/err") ||
    status=$?
}

# The same with no input at all (a look, a restore, an answer to the command
# line), its output and errors in the files named.
run_redirected() {  # STDOUT-FILE STDERR-FILE ARGUMENTS...
  local out=$1 err=$2
  shift 2
  status=0
  (cd "$home" && env -u KIVOTA -u COMSPEC "$wine_run" "$exe" "$@" < /dev/null > "$out" 2> "$err") ||
    status=$?
}

wait_for() {  # TEXT: until the screen shows it
  eventually shows -F -- "$1" || fail "the screen never showed: $1"
}

wait_exit() {  # STATUS: until the program ends, with that status
  eventually test -s "$work/status" || fail "the program did not end"
  local status
  status=$(cat "$work/status")
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
}

still_running() { [ ! -s "$work/status" ] || fail "the program ended: $(cat "$work/status")"; }

# Ends the tmux server and waits until it has gone, so that the next start
# does not reach a server that is still shutting down.
stop() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  for _ in $(seq 1 100); do
    pgrep -f "tmux -L $socket " >/dev/null || return 0
    sleep 0.05
  done
}

expect_intro() {
  wait_for "$copied_to"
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
  [ "$(row 1)" = "$sign_off" ] || fail "row 1 is not the sign-off"
}

# A run in a console of its own has ended its work and holds its last
# screen: it is still there a while later, and a key ends it with STATUS.
# (The hold drops the keys typed before it begins, so under load the key is
# typed again until the program has ended.)
expect_held_then_key() {  # STATUS
  sleep 0.5
  still_running
  # The window's title says how to close it.
  [ "$(tmux -L "$socket" display-message -p -t 0 '#{pane_title}')" = \
    "MIGRA - press any key to close this window" ] ||
    fail "title: $(tmux -L "$socket" display-message -p -t 0 '#{pane_title}')"
  for _ in $(seq 1 40); do
    tmux -L "$socket" send-keys -t 0 q
    sleep 0.5
    [ -s "$work/status" ] && break
  done
  wait_exit "$1"
}

# The lines of a held window, read from its cells: below the program's last
# row (the lowest that holds LAST-TEXT), one blank row, the closing line broken
# at blanks into rows within the window's width, then how to close the
# window, and nothing below. The closing line, its rows joined by blanks, is
# left in held_closing.
held_prompt='Press any key to close this window.'
expect_held_lines() {  # LAST-TEXT
  wait_for "$held_prompt"
  local shown last prompt r text
  shown=$(screen | sed 's/ *$//')
  last=$(grep -nF -- "$1" <<<"$shown" | tail -n 1 | cut -d: -f1)
  prompt=$(grep -nxF -- "$held_prompt" <<<"$shown" | tail -n 1 | cut -d: -f1)
  [ -n "$last" ] || fail "the program's last row is not on the held screen: $1"
  [ -n "$prompt" ] && [ "$prompt" -gt $((last + 2)) ] ||
    fail "no closing line between the program's last row ($last) and the prompt ($prompt)"
  [ -z "$(sed -n "$((last + 1))p" <<<"$shown")" ] || fail "row $((last + 1)) is not blank"
  held_closing=
  for r in $(seq $((last + 2)) $((prompt - 1))); do
    text=$(sed -n "${r}p" <<<"$shown")
    [ -n "$text" ] && [ "${#text}" -le "$columns" ] || fail "row $r of the closing line: '$text'"
    held_closing=${held_closing:+$held_closing }$text
  done
  for r in $(seq $((prompt + 1)) "$rows"); do
    [ -z "$(sed -n "${r}p" <<<"$shown")" ] || fail "row $r below the prompt is not blank"
  done
}

# Ends the fatal report's key wait with KEY: it drops the keys typed before
# it begins, so under load the key is typed again until the held lines show.
end_report_wait() {  # KEY
  sleep 0.3
  for _ in $(seq 1 10); do
    tmux -L "$socket" send-keys -t 0 "$1"
    for _ in $(seq 1 40); do
      shows -xF -- "$held_prompt" && return 0
      sleep 0.05
    done
  done
  fail "the report's key wait did not end"
}

# After the key, the closing line of standard error (in FILE) is the one the
# held window showed.
expect_held_line_written() {  # FILE
  local written
  written=$(tail -n 1 "$1" | tr -d '\r')
  [ "$written" = "$held_closing" ] ||
    fail "the held window showed '$held_closing', standard error says '$written'"
}

# A run in $home answered with KEY that signs off with status 0, its held
# window showing CLOSING-LINE, the line standard error gets after the key.
answer_to_sign_off() {  # KEY CLOSING-LINE
  start "$home"
  expect_intro
  tmux -L "$socket" send-keys -t 0 "$1"
  expect_held_lines "$sign_off"
  expect_sign_off
  [ "$held_closing" = "$2" ] || fail "after $1: $held_closing"
  expect_held_then_key 0
  expect_held_line_written "$work/err"
}

# The terminal and the console resized to COLUMNS by ROWS, as a console
# window resized by its user: tmux's window, then (Wine's console keeping its
# own size) the console's buffer and window, through the launcher.
resize_console() {  # COLUMNS ROWS
  tmux -L "$socket" resize-window -t 0 -x "$1" -y "$2"
  printf '%s %s\n' "$1" "$2" > "$work/resize.new"
  mv "$work/resize.new" "$work/resize"
  eventually test -e "$work/resize.done" || fail "the console was not resized to $1x$2"
  rm "$work/resize.done"
  # Time for the program to draw and for Wine's console to show it.
  sleep 0.5
}

# v1.0 lines whose every field is full, as many as asked.
full_lines() { "$expected" full-lines "$1"; }  # COUNT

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
      wait_for "$sign_off"
      expect_sign_off
      expect_held_then_key 0
      expect_sign_off
      expect_untouched "$home"
      stop
    done
    ;;

  y_converts)
    # From the command prompt the run ends at once; in a console of its own
    # the sign-off stays until a key is pressed.
    from_cmd=1
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_sign_off
    # Below it, once the console is put back, the closing line.
    screen | sed -n '2,$p' | squeezed | grep -qF 'converted24lines;theolddataisinkivota.OLD' ||
      fail "no closing line after the sign-off"
    expect_converted "$home"
    stop

    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    from_cmd=0
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "$sign_off"
    expect_sign_off
    # Below the last screen, the closing line and how to close the window.
    expect_held_lines "$sign_off"
    expect_sign_off
    [ "$held_closing" = "migra: Z:$(printf '%s' "$home" | tr / '\\'): converted 24 lines; the old data is in kivota.OLD" ] ||
      fail "held closing line: $held_closing"
    expect_held_then_key 0
    # Standard error, the same console, gets it too.
    wait_for 'the old data is in'
    expect_converted "$home"
    ;;

  held_window_tells)
    # In a console of its own the held window says below the program's last
    # row how the run ended, in the words standard error gets after the key:
    # a conversion, an N, a refusal, and an error after the report's own key
    # wait, whose report stays where it was.
    err_to=$work/err
    home_name="Z:$(printf '%s' "$home" | tr / '\\')"
    answer_to_sign_off y "migra: $home_name: converted 24 lines; the old data is in kivota.OLD"
    expect_converted "$home"
    stop

    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    answer_to_sign_off n "migra: $home_name: left unchanged (the answer was not Y)"
    expect_untouched "$home"
    stop

    # Lines ended by LF alone: refused, with the reason and what to do.
    tr -d '\r' < "$sample" > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/lf"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    expect_held_lines "$sign_off"
    grep -qF "migra: $home_name: refused: The lines of KIVOTA.DAT end in LF alone" <<<"$held_closing" ||
      fail "after the LF refusal: $held_closing"
    expect_held_then_key 1
    expect_held_line_written "$work/err"
    cmp -s "$home/KIVOTA.DAT" "$work/lf" || fail "the LF file changed"
    stop

    # No data file: the report and its key wait, then the advice.
    rm "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "$hit_any_key"
    shows -F "$held_prompt" && fail "the prompt came before the report's key wait"
    report=$(screen | sed 's/ *$//')
    end_report_wait x
    expect_held_lines "$hit_any_key"
    # The report's screen as it was, above the lines.
    [ "$(screen | sed 's/ *$//' | head -n "$(grep -nF -- "$hit_any_key" <<<"$report" | cut -d: -f1)")" = \
      "$(grep -B 100 -F -- "$hit_any_key" <<<"$report")" ] || fail "the report's screen changed"
    [ "$held_closing" = "migra: $home_name: stopped by error 53 (File not found): there is no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)" ] ||
      fail "after error 53: $held_closing"
    expect_held_then_key 255
    expect_held_line_written "$work/err"
    [ -z "$(ls "$home")" ] || fail "files left: $(ls "$home")"
    ;;

  notices_held)
    # The notice of a data file converted already, and a refusal, stay on the
    # screen of a console of its own until a key is pressed.
    convert_sample > "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "Nothing was changed."
    expect_held_then_key 0
    cmp -s "$home/KIVOTA.DAT" <(convert_sample) || fail "KIVOTA.DAT changed"
    stop

    cp "$sample" "$home/KIVOTA.DAT"
    printf 'older data\r\n' > "$home/KIVOTA.OLD"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "KIVOTA.OLD already holds other data"
    expect_held_then_key 1
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    [ "$(cat "$home/KIVOTA.OLD")" = $'older data\r' ] || fail "the older backup changed"
    ;;

  kivota_names_another_drive)
    # KIVOTA=M:\DATA: drive M: is selected and the data there is converted;
    # the directory the program started in stays as it was.
    mkdir -p "$work/m/DATA"
    cp "$sample" "$work/m/DATA/KIVOTA.DAT"
    map_drive m "$work/m"
    from_cmd=1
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
    from_cmd=1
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

  kivota_in_small_letters)
    # Windows finds a variable whatever the case of its name: kivota=L:\DATA
    # names the data directory as KIVOTA does. (Drive L: is this case's own:
    # the cases run side by side in one prefix.)
    mkdir -p "$work/l/DATA"
    cp "$sample" "$work/l/DATA/KIVOTA.DAT"
    map_drive l "$work/l"
    from_cmd=1
    start "$home" 'kivota=L:\DATA'
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_converted "$work/l/DATA"
    expect_untouched "$home"
    ;;

  kivota_unspellable_folder)
    # Under a UTF-8 locale Wine gives the program KIVOTA in UTF-16: a folder
    # that code page 437 cannot spell, shown as "?"s, is entered, or made on
    # Y and entered by the next run, under its own name.
    cyrillic=$work/$'\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B'  # Документы
    cjk=$work/$'\xE8\xB3\x87\xE6\x96\x99'                                                 # 資料
    windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }  # DIRECTORY
    run_kivota() {  # KEYS FOLDER
      status=0
      (cd "$home" && printf '%s' "$1" |
        env -u COMSPEC LANG=C.UTF-8 KIVOTA="$(windows_path "$2")" "$wine_run" "$exe" \
          > "$work/out" 2> "$work/err") || status=$?
    }
    mkdir "$cyrillic"
    cp "$sample" "$cyrillic/KIVOTA.DAT"
    run_kivota y "$cyrillic"
    [ "$status" = 0 ] || fail "an existing folder: exit status $status: $(cat "$work/out" "$work/err")"
    ! grep -q 'does not exist' "$work/out" || fail "an existing folder is said not to exist"
    expect_converted "$cyrillic"
    expect_untouched "$home"

    shown="$(windows_path "$work")\\??"
    run_kivota yy "$cjk"
    [ "$status" = 0 ] || fail "a missing folder: exit status $status: $(cat "$work/out" "$work/err")"
    grep -qF "$shown does not exist. Create ?y" "$work/out" || fail "no question: $(cat "$work/out")"
    grep -qF "$shown directory created." "$work/out" || fail "not made: $(cat "$work/out")"
    [ -d "$cjk" ] || fail "the folder was not made under its own name: $(ls "$work" | tr '\n' ' ')"
    [ -z "$(ls "$cjk")" ] || fail "files in the new folder: $(ls "$cjk")"
    # The run went on where it started.
    expect_converted "$home"
    cp "$sample" "$cjk/KIVOTA.DAT"
    run_kivota y "$cjk"
    [ "$status" = 0 ] || fail "the made folder: exit status $status: $(cat "$work/out" "$work/err")"
    expect_converted "$cjk"
    ;;

  command_line)
    # Help, version and an unknown option, redirected: answered before
    # anything else, with CR LF line ends.
    for help in '/?' -h --help /HELP; do
      run_redirected "$work/out" "$work/err" "$help"
      [ "$status" = 0 ] || fail "$help: exit status $status"
      head -2 "$work/out" | cmp -s - <(printf 'Usage: migra [/large] [/lf] [/q] [DIR]\r\n       migra /check [/large] [/lf] [DIR...]\r\n') ||
        fail "$help: no usage: $(head -3 "$work/out")"
      grep -q 'set KIVOTA=C:\\DATA' "$work/out" || fail "$help: the usage does not speak Windows"
      [ ! -s "$work/err" ] || fail "$help: standard error: $(cat "$work/err")"
    done
    run_redirected "$work/out" "$work/err" /version
    [ "$status" = 0 ] || fail "/version: exit status $status"
    cmp -s "$work/out" <(printf 'migra %s\r\n' "$("$expected" version)") || fail "/version: $(cat "$work/out")"
    for bad in --frobnicate /x -V; do
      run_redirected "$work/out" "$work/err" "$bad"
      [ "$status" = 2 ] || fail "$bad: exit status $status"
      [ ! -s "$work/out" ] || fail "$bad: standard output: $(cat "$work/out")"
      cmp -s "$work/err" <(printf "migra: unknown option '%s' (try 'migra /?')\r\n" "$bad") ||
        fail "$bad: standard error: $(cat "$work/err")"
    done
    expect_untouched "$home"

    # /large converts 400 full lines, which stop with error 14 without it.
    full_lines 400 > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/400"
    run_y
    [ "$status" = 255 ] || fail "400 lines without /large: exit status $status"
    grep -qF "Out of string space$reported_at" "$work/out" || fail "400 lines without /large: no error 14"
    cmp -s "$home/KIVOTA.DAT" "$work/400" || fail "KIVOTA.DAT changed without /large"
    run_y /large
    [ "$status" = 0 ] || fail "400 lines with /large: exit status $status"
    cmp -s "$home/KIVOTA.DAT" <(convert_sample "$work/400") || fail "400 lines with /large: not converted"
    cmp -s "$home/kivota.OLD" "$work/400" || fail "400 lines with /large: no backup"

    # On the console: from the command prompt the usage ends at once; in a
    # console of its own it stays until a key is pressed.
    args=('/?')
    from_cmd=1
    start "$home"
    wait_exit 0
    shows -F 'set KIVOTA=C:\DATA' || fail "no usage on the console"
    stop
    from_cmd=0
    start "$home"
    wait_for 'set KIVOTA=C:\DATA'
    expect_held_then_key 0
    ;;

  modes)
    # A directory argument (drive letter and backslashes), /check with its
    # statuses and nothing touched, /restore after a conversion, and the
    # closing line on standard error; all redirected.
    mkdir -p "$work/d/DATA" "$work/d/CONV" "$work/d/BIG"
    cp "$sample" "$work/d/DATA/kivota.dat"
    convert_sample > "$work/d/CONV/KIVOTA.DAT"
    full_lines 300 > "$work/d/BIG/KIVOTA.DAT"
    map_drive k "$work/d"
    snapshot() { (cd "$work/d" && find . -type f -printf '%p %T@ %s\n' | sort && cat */*); }
    before=$(snapshot | md5sum)
    run_redirected "$work/out" "$work/err" /check 'K:\DATA' 'k:\conv' \
      'K:\BIG\kivota.DAT' 'K:\NONE'
    # A folder that is not there is no verdict's status 7 but exit 2, one
    # line, and the highest status wins.
    [ "$status" = 4 ] || fail "/check: exit status $status: $(cat "$work/out" "$work/err")"
    cmp -s "$work/out" <(printf '%s\r\n' \
      'migra: K:\DATA: would convert (version 1.0, 24 lines)' \
      'migra: k:\conv: already in the version 1.1 layout (24 lines), nothing to do' \
      'migra: K:\BIG\: needs /large: without it a run stops with error 14 (Out of string space) (300 lines)' \
      "migra: 'K:\NONE': there is no such folder; nothing was done") ||
      fail "/check: $(cat "$work/out")"
    [ "$(snapshot | md5sum)" = "$before" ] || fail "/check changed the directories"
    [ ! -e "$work/d/NONE" ] || fail "/check made a directory"

    # Nor does a conversion: from a folder that holds a data file, a folder
    # argument that names none converts nothing anywhere.
    status=0
    (cd "$work/d/DATA" && printf yy | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" 'K:\NONE' \
      > "$work/out" 2> "$work/err") || status=$?
    [ "$status" = 2 ] || fail "K:\NONE: exit status $status: $(cat "$work/out" "$work/err")"
    cmp -s "$work/err" <(printf '%s\r\n' "migra: 'K:\NONE': there is no such folder; nothing was done") ||
      fail "K:\NONE: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "K:\NONE: shown: $(cat "$work/out")"
    [ "$(snapshot | md5sum)" = "$before" ] || fail "K:\NONE changed the directories"

    # Converted from another folder, as KIVOTA=K:\DATA would, winning over
    # KIVOTA; the closing line names the folder and the outcome.
    status=0
    (cd "$home" && printf y | env -u COMSPEC 'KIVOTA=C:\NOWHERE' "$wine_run" "$exe" 'K:\DATA' \
      > "$work/out" 2> "$work/err") || status=$?
    [ "$status" = 0 ] || fail "K:\DATA: exit status $status: $(cat "$work/out" "$work/err")"
    cmp -s "$work/d/DATA/kivota.dat" <(convert_sample) || fail "K:\DATA: not converted"
    cmp -s "$work/d/DATA/kivota.OLD" "$sample" || fail "K:\DATA: no backup"
    cmp -s "$work/err" <(printf 'migra: K:\DATA: converted 24 lines; the old data is in kivota.OLD\r\n') ||
      fail "K:\DATA: closing line: $(cat "$work/err")"
    expect_untouched "$home"

    # /restore: the original bytes under the data file's own name, the
    # backup kept; an edit since the conversion is refused.
    run_redirected "$work/out" "$work/err" /restore 'K:\DATA'
    [ "$status" = 0 ] || fail "/restore: exit status $status: $(cat "$work/out" "$work/err")"
    cmp -s "$work/d/DATA/kivota.dat" "$sample" || fail "/restore: not the original bytes"
    [ "$(ls "$work/d/DATA" | tr '\n' ' ')" = "kivota.OLD kivota.dat " ] ||
      fail "/restore: files: $(ls "$work/d/DATA" | tr '\n' ' ')"
    printf 'edited\r\n' >> "$work/d/CONV/KIVOTA.DAT"
    cp "$sample" "$work/d/CONV/KIVOTA.OLD"
    cp "$work/d/CONV/KIVOTA.DAT" "$work/edited"
    run_redirected "$work/out" "$work/err" /restore 'K:\CONV'
    [ "$status" = 1 ] || fail "/restore over an edit: exit status $status"
    grep -qF 'KIVOTA.DAT is not the conversion of KIVOTA.OLD' "$work/err" ||
      fail "/restore over an edit: $(cat "$work/err")"
    cmp -s "$work/d/CONV/KIVOTA.DAT" "$work/edited" || fail "/restore over an edit changed KIVOTA.DAT"

    # An empty backup alone is refused as holding no data: no KIVOTA.DAT of
    # nothing. Lines of 32,300 characters converted with /large go back.
    mkdir -p "$work/d/EMPTY" "$work/d/LONG"
    : > "$work/d/EMPTY/KIVOTA.OLD"
    run_redirected "$work/out" "$work/err" /restore 'K:\EMPTY'
    [ "$status" = 1 ] || fail "/restore of an empty backup: exit status $status"
    grep -qF 'KIVOTA.OLD is empty: it holds no data to put back. Nothing was changed.' "$work/err" ||
      fail "/restore of an empty backup: $(cat "$work/err")"
    [ "$(ls "$work/d/EMPTY" | tr '\n' ' ')" = "KIVOTA.OLD " ] ||
      fail "/restore of an empty backup: files: $(ls "$work/d/EMPTY" | tr '\n' ' ')"
    { head -c 242 "$sample"; printf '%32058s\r\n' ''; } > "$work/long"
    cp "$work/long" "$work/d/LONG/KIVOTA.DAT"
    run_y /large 'K:\LONG'
    [ "$status" = 0 ] || fail "/large K:\LONG: exit status $status: $(cat "$work/err")"
    cmp -s "$work/d/LONG/KIVOTA.DAT" <(convert_sample "$work/long") || fail "K:\LONG: not converted"
    run_redirected "$work/out" "$work/err" /restore 'K:\LONG'
    [ "$status" = 0 ] || fail "/restore of long lines: exit status $status: $(cat "$work/err")"
    cmp -s "$work/d/LONG/KIVOTA.DAT" "$work/long" || fail "/restore of long lines: not the original"

    # Another file, and two folders for a conversion: status 2, nothing done.
    for words in 'K:\DATA\kivota.OLD' 'K:\DATA K:\CONV'; do
      # shellcheck disable=SC2086
      run_redirected "$work/out" "$work/err" $words
      [ "$status" = 2 ] || fail "$words: exit status $status"
      [ ! -s "$work/out" ] || fail "$words: standard output: $(cat "$work/out")"
    done
    cmp -s "$work/d/DATA/kivota.dat" "$sample" || fail "a refused command line changed the data"

    # A folder whose path is too long to start the interpreter in: the look
    # says what the run then meets (error 5), in the run's words.
    deep=$work/d
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13; do deep=$deep/abcdefghijklmnopqrst; done
    mkdir -p "$deep"
    cp "$sample" "$deep/KIVOTA.DAT"
    deep_dos="K:$(printf '%s' "${deep#"$work/d"}" | tr / '\\')"
    run_redirected "$work/out" "$work/err" /check "$deep_dos"
    [ "$status" = 8 ] || fail "a long path: /check: exit status $status: $(cat "$work/out")"
    status=0
    (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" "$deep_dos" \
      > /dev/null 2> "$work/err") || status=$?
    [ "$status" = 255 ] || fail "a long path: exit status $status: $(cat "$work/err")"
    said=$(sed -n 's/^.*: stopped by \(.*\)\r$/\1/p' "$work/err")
    [ -n "$said" ] || fail "a long path: closing line: $(cat "$work/err")"
    grep -qF "a run stops with $said; KIVOTA.DAT as it was" "$work/out" ||
      fail "a long path: the look and the run differ: $(cat "$work/out" "$work/err")"
    cmp -s "$deep/KIVOTA.DAT" "$sample" || fail "a long path: the data changed"
    [ ! -e "$deep/kivota.OLD" ] || fail "a long path: a backup was left"

    # Typed at the command prompt (a batch file's line goes to the program as
    # it stands): a folder in quotes with a backslash at its end, which the
    # C run-time gives as K:\MY DATA", names K:\MY DATA\; written without the
    # quotes, the refusal says how to write it.
    mkdir "$work/d/MY DATA"
    cp "$sample" "$work/d/MY DATA/KIVOTA.DAT"
    typed() {  # COMMAND-TAIL: run as typed after migra.exe in cmd.exe
      printf '@%s %s\r\n' "$win_exe" "$1" > "$work/typed.bat"
      status=0
      (cd "$home" && env -u KIVOTA -u COMSPEC "$wine_run" cmd /c "Z:$(printf '%s' "$work/typed.bat" | tr / '\\')" \
        < /dev/null > "$work/out" 2> "$work/err") || status=$?
    }
    typed '/check "K:\MY DATA\"'
    [ "$status" = 0 ] || fail "a quoted folder with a backslash at its end: exit status $status: $(cat "$work/out" "$work/err")"
    cmp -s "$work/out" <(printf '%s\r\n' 'migra: K:\MY DATA\: would convert (version 1.0, 24 lines)') ||
      fail "a quoted folder with a backslash at its end: $(cat "$work/out")"
    typed 'K:\MY DATA'
    [ "$status" = 2 ] || fail "a folder with a blank, unquoted: exit status $status"
    cmp -s "$work/err" <(printf '%s\r\n' 'migra: one folder at a time for a conversion (only /check takes several); nothing was done; put a folder name with spaces in quotes: migra "K:\MY DATA"') ||
      fail "a folder with a blank, unquoted: $(cat "$work/err")"
    # Followed by another word, such a folder takes it in: one word with a
    # quote inside, refused with how to write it.
    typed '"K:\MY DATA\" /large'
    [ "$status" = 2 ] || fail "a quoted folder with a backslash at its end, then /large: exit status $status"
    cmp -s "$work/err" <(printf '%s\r\n' "migra: 'K:\MY DATA\" /large' is no folder name (none holds a quote): a backslash just before a closing quote keeps the quote open; write \"K:\MY DATA\" without the last backslash; nothing was done") ||
      fail "a quoted folder with a backslash at its end, then /large: $(cat "$work/err")"
    cmp -s "$work/d/MY DATA/KIVOTA.DAT" "$sample" || fail "K:\MY DATA changed"
    ;;

  missing_data_file)
    # The report on the console, the key wait, exit status 255.
    rm "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_for "$hit_any_key"
    shows -E "^File not found$reported_at$address\$" ||
      fail "no report line"
    sleep 0.3
    still_running
    tmux -L "$socket" send-keys -t 0 x
    # In a console of its own, then the advice until another key.
    expect_held_lines "$hit_any_key"
    expect_held_then_key 255
    [ -z "$(ls "$home")" ] || fail "files left: $(ls "$home")"
    ;;

  small_console_lines)
    # A console window of fewer than 40 columns or 25 rows: one line on
    # standard error says so, then the texts come as lines, keys are read
    # from the console, and a Y converts with status 0. Started from cmd.exe,
    # so that the window is not MIGRA's own and no key is waited for at the
    # end.
    from_cmd=1
    for size in 80x24 39x25; do
      columns=${size%x*}
      rows=${size#*x}
      rm -f "$home/kivota.OLD"
      cp "$sample" "$home/KIVOTA.DAT"
      start "$home"
      wait_for_squeezed "$("$expected" too-small window "$columns" "$rows")$(introduction)"
      sleep 0.3
      still_running
      tmux -L "$socket" send-keys -t 0 y
      wait_exit 0
      wait_for_squeezed "$sign_off"
      expect_converted "$home"
      stop
    done

    # With standard output redirected no line on standard error: the texts
    # go to the file, the keys still come from the console.
    columns=80
    rows=24
    out_to=$work/out
    rm -f "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    start "$home"
    eventually grep -qsF -- "$copied_to" "$work/out" || fail "the output never showed the introduction"
    [ "$(head -8 "$work/out")" = "$(introduction | sed 's/$/\r/')" ] ||
      fail "the introduction is not the output's start"
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_converted "$home"
    tail -c $((${#sign_off} + 2)) "$work/out" | cmp -s - <(printf '%s\r\n' "$sign_off") ||
      fail "the output does not end with the sign-off"
    shows -F "too small" && fail "a line on standard error though the output is redirected"
    out_to=
    ;;

  resized_at_the_question)
    # Resized at the question, larger, smaller and back: each time the
    # screen is drawn anew from the program's cells at the top left (what a
    # smaller window cut off comes back), the rest of the window blank. Then
    # Y converts. Shrunk below 40x25, the texts come as lines after the one
    # line on standard error, and Y converts.
    resizer=${7:?the console resizer}
    start "$home"
    expect_intro
    resize_console 100 30
    expect_intro
    for r in $(seq 26 30); do [ -z "$(row "$r")" ] || fail "row $r of 100x30 is not blank"; done
    resize_console 50 25
    [ "$(screen | head -8 | sed 's/ *$//')" = "$(introduction | cut -c 1-50 | sed 's/ *$//')" ] ||
      fail "the introduction is not cut to 50 columns"
    resize_console 80 25
    expect_intro
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    expect_converted "$home"
    stop

    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    start "$home"
    expect_intro
    resize_console 80 20
    told=$("$expected" too-small window 80 20)
    wait_for_squeezed "$told"
    sleep 0.3
    # The window blanked, the line at its top, then what the screen showed
    # again as lines.
    [ "$(screen | head -9 | sed 's/ *$//')" = "$(printf '%s\n' "$told"; introduction | sed 's/ *$//')" ] ||
      fail "after the switch to lines the window does not start with the line and the introduction"
    still_running
    tmux -L "$socket" send-keys -t 0 y
    wait_exit 0
    wait_for_squeezed "$sign_off"
    expect_converted "$home"
    ;;

  redirected)
    # No console at all: text to standard output with CR LF, keys from
    # standard input.
    run_y
    [ "$status" = 0 ] || fail "exit status $status"
    expect_converted "$home"
    intro=$(introduction | sed 's/$/\r/')
    [ "$(head -8 "$work/out")" = "$intro" ] || fail "the introduction is not the output's start"
    tail -c $((${#sign_off} + 2)) "$work/out" | cmp -s - <(printf '%s\r\n' "$sign_off") ||
      fail "the output does not end with the sign-off"
    grep -q "working  24 " "$work/out" || fail "no progress for record 24"

    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    status=0
    (cd "$home" && printf n | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out" 2>/dev/null) ||
      status=$?
    [ "$status" = 0 ] || fail "exit status $status after n"
    expect_untouched "$home"

    # A file wholly in the version 1.1 layout is converted already, however
    # many lines it has: more than the record table holds, too.
    full_lines 502 > "$work/full"
    convert_sample "$work/full" > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/converted"
    for large in "" /large; do
      run_y $large
      [ "$status" = 0 ] || fail "exit status $status for 502 converted lines $large"
      grep -qF "KIVOTA.DAT is already in the version 1.1 layout." "$work/out" ||
        fail "no notice for 502 converted lines $large: $(tail -c 300 "$work/out")"
      cmp -s "$home/KIVOTA.DAT" "$work/converted" || fail "502 converted lines changed"
      [ "$(ls "$home")" = "KIVOTA.DAT" ] || fail "files: $(ls "$home" | tr '\n' ' ')"
    done
    ;;

  two_runs_at_once)
    # Two redirected runs started together on one folder, a few times over:
    # the file is converted once, and the backup keeps the old data.
    for round in 1 2 3 4; do
      rm -f "$home/kivota.OLD"
      cp "$sample" "$home/KIVOTA.DAT"
      (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out1" 2> "$work/err1") &
      first=$!
      (cd "$home" && printf y | env -u KIVOTA -u COMSPEC "$wine_run" "$exe" > "$work/out2" 2> "$work/err2") &
      second=$!
      status1=0
      status2=0
      wait "$first" || status1=$?
      wait "$second" || status2=$?
      for status in "$status1" "$status2"; do
        [ "$status" = 0 ] || [ "$status" = 255 ] ||
          fail "round $round: exit status $status; first run: $(cat "$work/out1" "$work/err1"); second run: $(cat "$work/out2" "$work/err2")"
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
    wait_for "$hit_any_key"
    run_y
    [ "$status" = 255 ] || fail "exit status $status while the folder is held"
    grep -qE "Permission denied$reported_at$address" "$work/out" || fail "no Permission denied report: $(cat "$work/out")"
    [ -z "$(ls "$home")" ] || fail "files left by the blocked run: $(ls "$home")"
    # The first run's processes: those whose working directory is the folder
    # (other tests' runs stand elsewhere).
    for pid in $(pgrep -f 'migra\.exe' || true); do
      [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$home" ] && kill -KILL "$pid" 2>/dev/null
    done
    stop
    sleep 0.5
    run_y
    [ "$status" = 255 ] || fail "exit status $status after the kill"
    grep -qF "File not found$reported_at" "$work/out" || fail "the run after the kill: $(cat "$work/out")"
    ;;

  backup_refusals)
    # Redirected runs in which the backup could not be trusted: each refuses
    # with exit status 1 and one sentence before the sign-off, and leaves
    # every file as it was.
    # Wine sets COMSPEC for the first Windows process it starts: a cmd.exe
    # gives migra.exe another interpreter.
    refuse() {  # SENTENCE-START [INTERPRETER]: one run, refused
      local sentence=$1
      local status=0
      if [ $# -gt 1 ]; then
        (cd "$home" && printf y | env -u KIVOTA "$wine_run" cmd /c "set ComSpec=$2&& $win_exe" \
           > "$work/out" 2>/dev/null) || status=$?
      else
        run_y
      fi
      [ "$status" = 1 ] || fail "exit status $status, expected 1: $(cat "$work/out")"
      tail -n 2 "$work/out" | head -n 1 | grep -qF -- "$sentence" || fail "no refusal: $(cat "$work/out")"
      tail -c $((${#sign_off} + 2)) "$work/out" | cmp -s - <(printf '%s\r\n' "$sign_off") ||
        fail "the output does not end with the sign-off"
    }
    # An earlier backup that holds other data is the only copy of it.
    printf 'older data\r\n' > "$home/KIVOTA.OLD"
    refuse "KIVOTA.OLD already holds other data"
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    [ "$(cat "$home/KIVOTA.OLD")" = $'older data\r' ] || fail "the older backup changed"
    rm "$home/KIVOTA.OLD"
    expect_untouched "$home"
    # An interpreter that copies nothing.
    refuse "The backup KIVOTA.OLD was not made" 'C:\windows\system32\hostname.exe'
    expect_untouched "$home"
    # Two data files whose names differ only in case, in a folder of the host
    # that tells them apart: the backup could be made of either.
    printf 'other\r\n' > "$home/kivota.dat"
    refuse "This folder holds more than one KIVOTA.DAT"
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    [ "$(cat "$home/kivota.dat")" = $'other\r' ] || fail "kivota.dat changed"
    rm "$home/kivota.dat"
    # Lines ended by LF alone.
    tr -d '\r' < "$sample" > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/lf"
    refuse "The lines of KIVOTA.DAT end in LF alone"
    cmp -s "$home/KIVOTA.DAT" "$work/lf" || fail "the LF file changed"
    [ "$(ls "$home")" = "KIVOTA.DAT" ] || fail "files: $(ls "$home" | tr '\n' ' ')"
    grep -qF "Start MIGRA again with /lf" "$work/out" || fail "no /lf advice: $(cat "$work/out")"
    # As the refusal says: with /lf it converts, and the backup keeps the
    # file's own bytes.
    run_y /lf
    [ "$status" = 0 ] || fail "/lf: exit status $status: $(cat "$work/err")"
    cmp -s "$home/KIVOTA.DAT" <(convert_sample) || fail "/lf: not converted"
    cmp -s "$home/kivota.OLD" "$work/lf" || fail "/lf: the backup is not the file as it was"
    rm "$home/kivota.OLD"
    # Two short lines ended by LF alone, which would read as one line.
    printf '%s\n%s\n' "$(head -c 100 "$sample")" "$(head -c 100 "$sample")" > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/lf"
    refuse "The lines of KIVOTA.DAT end in LF alone"
    cmp -s "$home/KIVOTA.DAT" "$work/lf" || fail "the short LF file changed"
    # A folder named KIVOTA.OLD is named as such.
    cp "$sample" "$home/KIVOTA.DAT"
    mkdir "$home/KIVOTA.OLD"
    refuse "KIVOTA.OLD is a folder"
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    rmdir "$home/KIVOTA.OLD"
    # KIVOTA.DAT a link to KIVOTA.OLD, which holds the data: Wine shows no
    # Unix link as one, so the sentence names neither name to remove. Done as
    # told, the data is kept.
    cp "$sample" "$home/kivota.OLD"
    ln -sf kivota.OLD "$home/KIVOTA.DAT"
    refuse "which of the two names is the link could not be told"
    cmp -s "$home/kivota.OLD" "$sample" || fail "kivota.OLD changed"
    cp "$home/KIVOTA.DAT" "$home/copy"
    rm "$home/KIVOTA.DAT" "$home/kivota.OLD"
    mv "$home/copy" "$home/KIVOTA.DAT"
    expect_untouched "$home"
    # Hard links: the second name can go.
    ln "$home/KIVOTA.DAT" "$home/kivota.OLD"
    # The names as the folder spells them.
    refuse "KIVOTA.DAT and kivota.OLD are two names of one file (hard links)"
    rm "$home/kivota.OLD"
    expect_untouched "$home"
    # What reading would lose: a NUL byte in a line, data after a 0x1A; and a
    # line of the converted length beside version 1.0 lines. Each is named by
    # its line and column, counted as the reading counts them.
    refuse_data() {  # SENTENCE-START: the data file as it is now, refused, unchanged
      cp "$home/KIVOTA.DAT" "$work/data"
      refuse "$1"
      cmp -s "$home/KIVOTA.DAT" "$work/data" || fail "the data file changed: $1"
      [ "$(ls "$home")" = "KIVOTA.DAT" ] || fail "files: $(ls "$home" | tr '\n' ' ')"
    }
    { head -c 345 "$sample"; printf '\0'; tail -c +346 "$sample"; } > "$home/KIVOTA.DAT"
    refuse_data "Line 2 of KIVOTA.DAT holds a NUL byte (code 0) in column 102"
    { cat "$sample"; printf '\x1a'; cat "$sample"; } > "$home/KIVOTA.DAT"
    refuse_data "Line 25 of KIVOTA.DAT holds an end-of-file mark (Ctrl-Z, code 26) in column 1"
    { cat "$sample"; printf '%s%28s\r\n' "$(head -c 242 "$sample")" ""; } > "$home/KIVOTA.DAT"
    refuse_data "Line 25 of KIVOTA.DAT is 270 characters long, as a converted line is; line 1 is not"
    # 0x1A bytes and line ends after the last line are no data: the run
    # converts, and the backup keeps them.
    { cat "$sample"; printf '\x1a\x1a\r\n\x1a\n\x1a'; } > "$home/KIVOTA.DAT"
    cp "$home/KIVOTA.DAT" "$work/padded"
    run_y
    [ "$status" = 0 ] || fail "exit status $status with padding: $(cat "$work/out")"
    cmp -s "$home/KIVOTA.DAT" <(convert_sample) || fail "the padded file did not convert"
    cmp -s "$home/kivota.OLD" "$work/padded" || fail "the backup is not the padded file"
    rm "$home/kivota.OLD"
    cp "$sample" "$home/KIVOTA.DAT"
    # An empty KIVOTA.OLD holds nothing to lose: the run converts.
    : > "$home/kivota.OLD"
    run_y
    [ "$status" = 0 ] || fail "exit status $status with an empty backup: $(cat "$work/out")"
    expect_converted "$home"
    ;;

  killed_during_backup)
    # A redirected run killed (SIGKILL) while its interpreter, a slow
    # stand-in, makes the backup: the interpreter ends with the run, so it
    # never writes the backup after the run's lock is gone. A second run then
    # converts, with Wine's cmd.exe making the backup.
    slow=${7:?the slow interpreter}
    dos_path() { printf 'Z:%s' "$1" | tr / '\\'; }
    # The processes of a program whose working directory is the folder.
    in_home() { for pid in $(pgrep -f "$1" || true); do
                  [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$home" ] && echo "$pid"
                done; true; }
    # Wine sets COMSPEC for the first Windows process it starts; a cmd.exe
    # gives migra.exe the stand-in instead.
    (cd "$home" && printf y | env -u KIVOTA "$wine_run" cmd /c \
       "set ComSpec=$(dos_path "$slow")&& $(dos_path "$exe")" > "$work/out" 2>/dev/null) &
    eventually test -e "$home/started" || fail "the interpreter never started: $(cat "$work/out")"
    [ -n "$(in_home 'migra_slow_interpreter\.exe')" ] || fail "no interpreter process"
    pids=$(in_home 'migra\.exe')
    [ -n "$pids" ] || fail "no migra.exe process in the folder"
    kill -KILL $pids
    wait || true
    interpreter_gone() { [ -z "$(in_home 'migra_slow_interpreter\.exe')" ]; }
    eventually interpreter_gone || fail "the interpreter outlived the killed run"
    touch "$home/go"
    sleep 0.5
    [ ! -e "$home/done" ] && [ ! -e "$home/KIVOTA.OLD" ] || fail "the interpreter copied after the kill"
    cmp -s "$home/KIVOTA.DAT" "$sample" || fail "KIVOTA.DAT changed"
    rm -f "$home/started" "$home/go"
    run_y
    [ "$status" = 0 ] || fail "exit status $status of the second run: $(cat "$work/out")"
    expect_converted "$home"
    ;;

  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
