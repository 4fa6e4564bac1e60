# Shared by the scripts of this folder: a fresh copy of the example drive,
# the program run on it as the host runs it, and the status of every file
# of the drive. Sourced after "program" is set; --wine first in "$@" runs a
# Windows program under Wine.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
launcher=()
wine=no
if [ "${1:-}" = --wine ]; then
  wine=yes
  launcher=("$top/scripts/wine-run")
  shift
fi
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_drive() {
  rm -rf "$work/drive"
  cp -a "$top/examples" "$work/drive"
}

drive_c() {
  if [ "$wine" = yes ]; then echo "Z:${work//\//\\}\\drive"; else echo "$work/drive"; fi
}

# Every file's bytes and status: type, size, mode, inode and the times of
# change.
drive_state() {
  (cd "$work/drive" && find . -printf '%p %y %s %m %i %T@ %C@\n' | LC_ALL=C sort &&
    find . -type f -exec md5sum {} + | LC_ALL=C sort)
}

# Runs the program with the given words; its streams in $work/stdout and
# $work/stderr, its code in $status. Standard output goes to $output when set.
run_program() {
  status=0
  env -u NO87 TARVOLT_DRIVE_C="$(drive_c)" "${launcher[@]}" "$program" "$@" </dev/null \
    >"${output:-$work/stdout}" 2>"$work/stderr" || status=$?
}

failed=0
check() {
  local what=$1 problems=$2
  if [ -n "$problems" ]; then
    echo "FAILED: $what"
    echo "$problems" | sed 's/^/  /'
    failed=1
  else
    echo "passed: $what"
  fi
}
