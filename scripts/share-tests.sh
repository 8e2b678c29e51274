#!/usr/bin/env bash
# The data folder on a network share: a Samba server and an sshd, each share
# mounted twice through two independent FUSE clients (smbnetfs, sshfs), as two
# machines would mount it. On each: one conversion, then rounds of two runs at
# once, one on each client; after each round the server's own directory must
# hold the original data file, or its exact conversion with the original bytes
# in KIVOTA.OLD, no temporary file, and a run may have exited 0 only if the
# folder ends converted.
#
# Usage: scripts/share-tests.sh [BUILD-DIR]  (build-dev/, the dev preset's, by default)
# MIGRA_SHARE_ROUNDS=N sets the rounds of two runs per share (40);
# MIGRA_SHARES="SMB" or "SFTP" runs the rounds on one kind of share alone.
#
# The servers and the clients run in a network namespace of their own, whose
# only interface is its loopback (127.0.0.1): nothing is reachable from
# outside, and the machine's own ports and configuration stay untouched. All
# their files are under one temporary directory, which goes, with the mounts
# and the processes the script started, however it ends. It needs root and
# /dev/fuse, and is skipped with one line (status 0) without them; as root on
# Debian it installs the packages that are missing.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-dev}" 2>/dev/null && pwd) || {
  echo "share-tests: no build directory ${1:-$top/build-dev}" >&2
  exit 1
}
rounds=${MIGRA_SHARE_ROUNDS:-40}
shares=${MIGRA_SHARES:-SMB SFTP}
run_timeout=60        # seconds for one run of migra
deadline=$((SECONDS + 480))

skip() {
  echo "share tests skipped: $*"
  exit 0
}

[ "$(id -u)" = 0 ] || skip "they need root (mounts, a network namespace)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for program in migra migra-command; do
  if [ ! -x "$build/$program" ]; then
    echo "share-tests: $build/$program is missing: build first" >&2
    exit 1
  fi
done

# The programs, and the Debian package of each.
declare -A package_of=(
  [/usr/sbin/smbd]=samba [/usr/bin/smbpasswd]=samba-common-bin [/usr/bin/smbnetfs]=smbnetfs
  [/usr/sbin/sshd]=openssh-server [/usr/bin/ssh-keygen]=openssh-client [/usr/bin/sshfs]=sshfs
  [/usr/bin/fusermount]=fuse3 [/usr/bin/unshare]=util-linux [/usr/bin/nsenter]=util-linux
)
missing=()
for program in "${!package_of[@]}"; do
  [ -x "$program" ] || missing+=("${package_of[$program]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  command -v apt-get >/dev/null || skip "missing ${missing[*]}, and no apt-get"
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  # The packages' own services are not started: policy-rc.d says no, where
  # the machine has none of its own (and is removed again right after).
  policy=/usr/sbin/policy-rc.d
  own_policy=no
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=yes
  fi
  echo "share-tests: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null >/dev/null 2>&1 ||
    { apt-get update -q </dev/null >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null >/dev/null 2>&1; }
  installed=$?
  [ "$own_policy" = yes ] && rm -f "$policy"
  [ "$installed" = 0 ] || skip "the packages ${missing[*]} could not be installed"
fi
unshare -n true 2>/dev/null || skip "no network namespace can be made here"

rig=$(mktemp -d /tmp/migra-share.XXXXXX)
pids=()       # every process the script started, in order
mounts=()     # every mount point it mounted
made_run_sshd=no

cleanup() {
  local m p
  for m in "${mounts[@]}"; do
    if mountpoint -q "$m"; then fusermount -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; fi
  done
  # Newest first, so that the namespace's holder goes last.
  for ((p = ${#pids[@]} - 1; p >= 0; p--)); do kill "${pids[p]}" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  [ "$made_run_sshd" = yes ] && rmdir /run/sshd 2>/dev/null
  for m in "${mounts[@]}"; do mountpoint -q "$m" && return; done
  rm -rf --one-file-system "$rig"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
  echo "share-tests: $*" >&2
  exit 1
}

# The namespace: one process holds it; everything that talks on the network
# enters it.
unshare -n sleep 100000 &
pids+=($!)
holder=$!
for _ in $(seq 50); do
  [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.1
done
# Backgrounded programs are started by nsenter itself, which becomes the
# program, so that the pid noted is the program's.
in_ns() { nsenter -t "$holder" -n "$@"; }
in_ns ip link set lo up 2>/dev/null || in_ns ifconfig lo up 2>/dev/null ||
  fail "the loopback of the namespace cannot be brought up"

# Waits until the directory `$1` can be listed, for up to 20 seconds.
wait_for_directory() {
  for _ in $(seq 200); do
    ls "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# --- Samba: the share, its server, two smbnetfs clients ----------------------
mkdir -p "$rig"/smb/{private,lock,state,cache,pid,ncalrpc,log} "$rig/smbshare"
cat >"$rig/smb/smb.conf" <<EOF
[global]
  workgroup = MIGRARIG
  netbios name = MIGRARIG
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  private dir = $rig/smb/private
  lock directory = $rig/smb/lock
  state directory = $rig/smb/state
  cache directory = $rig/smb/cache
  pid directory = $rig/smb/pid
  ncalrpc dir = $rig/smb/ncalrpc
  log file = $rig/smb/log/smbd.log
  passdb backend = tdbsam:$rig/smb/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  server min protocol = SMB2
[data]
  path = $rig/smbshare
  read only = no
EOF
printf 'rig\nrig\n' | smbpasswd -c "$rig/smb/smb.conf" -s -a root >/dev/null ||
  fail "smbpasswd could not add the rig's user"
# In a process group of its own (its default): at its end smbd signals its
# whole group.
nsenter -t "$holder" -n smbd -F -s "$rig/smb/smb.conf" >"$rig/smb/log/smbd.out" 2>&1 &
pids+=($!)

smb_mounts=()
for client in 1 2; do
  home=$rig/smbclient$client
  mkdir -p "$home/.smb" "$rig/mnt/smb$client"
  cat >"$home/.smb/smb.conf" <<EOF
[global]
  client min protocol = SMB2
  disable netbios = yes
  name resolve order = host
EOF
  printf 'auth "root" "rig"\n' >"$home/.smb/smbnetfs.conf"
  chmod 600 "$home/.smb/smbnetfs.conf"
  HOME=$home nsenter -t "$holder" -n smbnetfs "$rig/mnt/smb$client" -f \
    -o "config=$home/.smb/smbnetfs.conf,use_libsecret=false,smb_query_browsers=false" \
    >"$rig/smb/log/client$client.out" 2>&1 &
  pids+=($!)
  mounts+=("$rig/mnt/smb$client")
  smb_mounts+=("$rig/mnt/smb$client/127.0.0.1/data")
done

# --- SFTP: sshd, a key of the rig's own, two sshfs clients --------------------
mkdir -p "$rig/ssh" "$rig/sftpshare"
ssh-keygen -q -t ed25519 -N '' -f "$rig/ssh/host_key" </dev/null || fail "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -f "$rig/ssh/client_key" </dev/null || fail "ssh-keygen failed"
cp "$rig/ssh/client_key.pub" "$rig/ssh/authorized_keys"
cat >"$rig/ssh/sshd_config" <<EOF
Port 2222
ListenAddress 127.0.0.1
HostKey $rig/ssh/host_key
PidFile $rig/ssh/sshd.pid
AuthorizedKeysFile $rig/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
# sshd insists on its privilege separation directory.
if [ ! -d /run/sshd ]; then mkdir -m 755 /run/sshd && made_run_sshd=yes; fi
nsenter -t "$holder" -n /usr/sbin/sshd -D -e -f "$rig/ssh/sshd_config" >"$rig/ssh/sshd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  in_ns bash -c 'exec 3<>/dev/tcp/127.0.0.1/2222' 2>/dev/null && break
  sleep 0.1
done

sftp_mounts=()
for client in 1 2; do
  mkdir -p "$rig/mnt/sftp$client"
  nsenter -t "$holder" -n sshfs -f -p 2222 "root@127.0.0.1:$rig/sftpshare" "$rig/mnt/sftp$client" \
    -o "ssh_command=ssh -F /dev/null,IdentityFile=$rig/ssh/client_key" \
    -o "UserKnownHostsFile=$rig/ssh/known_hosts,GlobalKnownHostsFile=/dev/null" \
    -o "StrictHostKeyChecking=no,BatchMode=yes" \
    >"$rig/ssh/client$client.out" 2>&1 </dev/null &
  pids+=($!)
  mounts+=("$rig/mnt/sftp$client")
  sftp_mounts+=("$rig/mnt/sftp$client")
done

for m in "${smb_mounts[@]}"; do
  wait_for_directory "$m" || fail "the SMB share is not mounted at $m: $(cat "$rig"/smb/log/*.out)"
done
for m in "${sftp_mounts[@]}"; do
  mountpoint -q "$m" && wait_for_directory "$m" ||
    fail "the SFTP share is not mounted at $m: $(cat "$rig"/ssh/*.out)"
done

# --- The data and its conversion ---------------------------------------------
original=$top/examples/KIVOTA.DAT
mkdir -p "$rig/local"
cp "$original" "$rig/local/KIVOTA.DAT"
(cd "$rig/local" && printf y | env -u COMSPEC timeout "$run_timeout" "$build/migra" \
  >"$rig/local/out" 2>&1) || fail "the local conversion failed: $(cat "$rig/local/out")"
converted=$rig/local/KIVOTA.DAT
cmp -s "$original" "$rig/local/kivota.OLD" || fail "the local backup is not the original"
cmp -s "$original" "$converted" && fail "the local conversion changed nothing"

# Runs migra in `$1` (a directory on a mount), its exit status into `$2`.
run_migra() {
  (cd "$1" && printf y | env -u COMSPEC timeout "$run_timeout" "$build/migra" \
    >"$2.out" 2>&1)
  echo $? >"$2"
}

# Checks the server's directory `$1` after a round whose statuses are in the
# files named after it; says what is wrong and fails, keeping the directory
# and the runs' output for a look.
check_round() {
  local dir=$1 what=$2
  shift 2
  local runs=("$@")
  fail() {
    local kept
    kept=$(mktemp -d /tmp/migra-share-failure.XXXXXX)
    cp -a "$dir" "$kept/server"
    for run in "${runs[@]}"; do cp "$run" "$run.out" "$kept/"; done
    echo "share-tests: $* (kept in $kept)" >&2
    exit 1
  }
  local status converted_end=no
  local stray
  stray=$(find "$dir" -maxdepth 1 -iname '.kivota.*.migra-*' -printf '%f ')
  [ -z "$stray" ] || fail "$what: a temporary file is left: $stray"
  if cmp -s "$dir/KIVOTA.DAT" "$converted"; then
    cmp -s "$dir/kivota.OLD" "$original" ||
      fail "$what: KIVOTA.DAT is converted but kivota.OLD is not the original"
    converted_end=yes
  elif cmp -s "$dir/KIVOTA.DAT" "$original"; then
    # A backup made and the conversion refused: it must be the original, or
    # empty.
    if [ -e "$dir/kivota.OLD" ] && [ -s "$dir/kivota.OLD" ]; then
      cmp -s "$dir/kivota.OLD" "$original" || fail "$what: kivota.OLD holds other bytes"
    fi
  else
    fail "$what: KIVOTA.DAT is neither the original nor its conversion ($(ls -la "$dir"))"
  fi
  for run in "$@"; do
    status=$(cat "$run")
    [ "$status" = 124 ] && fail "$what: a run did not end in $run_timeout s"
    if [ "$status" = 0 ] && [ "$converted_end" = no ]; then
      fail "$what: a run exited 0 but the folder is not converted: $(cat "$run.out")"
    fi
    statuses[$status]=$((${statuses[$status]:-0} + 1))
    # A run that ended otherwise than converting or refusing is shown.
    case $status in
      0 | 1) ;;
      *) echo "share-tests: $what: a run ended with status $status (nothing lost):" \
        "$(tr -d '\r' <"$run.out" | grep -v working | tail -n 2 | tr '\n' ' ')" ;;
    esac
  done
  [ "$converted_end" = yes ] && converted_rounds=$((converted_rounds + 1))
  unset -f fail
  fail() {
    echo "share-tests: $*" >&2
    exit 1
  }
  return 0
}

# Each round in a directory of its own, made on the server, that no client has
# looked at yet: nothing of an earlier round is in a client's cache.
share_rounds() {
  local name=$1 server=$2 first=$3 second=$4
  converted_rounds=0
  mkdir "$server/single"
  cp "$original" "$server/single/KIVOTA.DAT"
  local started=$EPOCHREALTIME
  run_migra "$first/single" "$rig/$name-single"
  # The second run of a round starts later than the first by a tenth of a
  # single run's time more each round, from 0 to 0.9 of it, and again: so
  # that it meets the first at every step, its look, its backup and its
  # rename, and not only at the start.
  local took step
  took=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  step=$(awk -v t="$took" 'BEGIN { printf "%.4f", t / 10 }')
  [ "$(cat "$rig/$name-single")" = 0 ] ||
    fail "$name: a single run failed: $(cat "$rig/$name-single.out")"
  check_round "$server/single" "$name single run" "$rig/$name-single"
  converted_rounds=0
  statuses=()
  for ((round = 1; round <= rounds; round++)); do
    [ $SECONDS -lt $deadline ] || fail "$name: out of time at round $round"
    mkdir "$server/round$round"
    cp "$original" "$server/round$round/KIVOTA.DAT"
    run_migra "$first/round$round" "$rig/$name-$round-a" &
    local a=$!
    sleep "$(awk -v s="$step" -v r="$round" 'BEGIN { printf "%.4f", s * ((r - 1) % 10) }')"
    run_migra "$second/round$round" "$rig/$name-$round-b" &
    local b=$!
    wait "$a" "$b"
    check_round "$server/round$round" "$name round $round" "$rig/$name-$round-a" \
      "$rig/$name-$round-b"
  done
  local tally="" s
  for s in "${!statuses[@]}"; do tally+=" ${statuses[$s]} with status $s,"; done
  echo "share-tests: $name: one run (${took} s), then $rounds rounds of two at once:" \
    "$converted_rounds ended converted, the others as they were; runs:${tally%,}; nothing lost"
}

for share in $shares; do
  case $share in
    SMB) share_rounds SMB "$rig/smbshare" "${smb_mounts[0]}" "${smb_mounts[1]}" ;;
    SFTP) share_rounds SFTP "$rig/sftpshare" "${sftp_mounts[0]}" "${sftp_mounts[1]}" ;;
    *) fail "unknown share kind $share (SMB, SFTP)" ;;
  esac
done
echo "share tests passed"
