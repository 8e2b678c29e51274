# Shared by the install and package tests (sourced, not run): the checks of
# an installed migra, started through a symlink on PATH from other
# directories.

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_installed_migra BIN_DIR SAMPLE VERSION SCRATCH
# Links BIN_DIR/migra from SCRATCH/path, which is then first on PATH, and
# checks that migra --version prints VERSION and that migra converts a copy of
# the v1.0 data file SAMPLE in SCRATCH/data, with the backup that the
# interpreter beside it makes.
check_installed_migra() {
  bin_dir=$1 sample=$2 version=$3 scratch=$4
  mkdir "$scratch/path" "$scratch/data"
  ln -s "$bin_dir/migra" "$scratch/path/migra"
  out=$(cd / && env -i PATH="$scratch/path:/usr/bin:/bin" migra --version)
  [ "$out" = "migra $version" ] || fail "migra --version printed: $out"

  cp "$sample" "$scratch/data/KIVOTA.DAT"
  status=0
  (cd "$scratch/data" && printf y | env -i PATH="$scratch/path:/usr/bin:/bin" migra >log.txt) ||
    status=$?
  log=$(cat "$scratch/data/log.txt")
  [ "$status" -eq 0 ] || fail "migra ended with status $status: $log"
  echo "$log" | grep -q "1 file(s) copied" || fail "no backup: $log"
  cmp -s "$sample" "$scratch/data/kivota.OLD" || fail "kivota.OLD is not the old data file"
  lines=$(($(wc -c <"$sample") / 244))
  [ "$(wc -c <"$scratch/data/KIVOTA.DAT")" -eq $((lines * 272)) ] || fail "KIVOTA.DAT is not converted"
}
