# Shared by the reliability scripts; sourced, not run. Each case runs the
# program on a fresh copy of drive/ (a greeting file of 40 items, 1,469 bytes,
# read in two reads as files are read in windows; three names; a new greeting file
# of 2,480 bytes, written in five writes) and compares what it did with one of
# the outcomes below.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fixture=$here/drive
expected=$here/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh copy of the fixture drive at $work/drive.
fresh_drive() {
  rm -rf "$work/drive"
  cp -a "$fixture" "$work/drive"
}

# Runs the program on the fresh drive with the extra environment given as
# arguments, through the words of $launcher if any; the return code lands in
# $status, standard output in $work/stdout and standard error in $work/stderr.
launcher=()
run_program() {
  status=0
  env -u NO87 "$@" TARVOLT_DRIVE_C="$work/drive" "${launcher[@]}" "$program" \
    </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
}

# What is wrong with the run just made, measured against an outcome:
#   complete      the report, return code 0, the new greeting file
#   notice        the failure notice alone, return code 1, the old file
#   late-notice   the report, then the notice, return code 1, the old file
# Always: the name file unchanged and nothing but the greeting file in its
# directory. Prints nothing when all is as expected.
outcome_problems() {
  local outcome=$1 stdout_file status_wanted greeting_file
  case $outcome in
  complete) stdout_file=$expected/report status_wanted=0 greeting_file=$expected/greeting.sp ;;
  notice) stdout_file=$expected/notice status_wanted=1 greeting_file=$fixture/sp/cfg/greeting.sp ;;
  late-notice)
    cat "$expected/report" "$expected/notice" >"$work/report-and-notice"
    stdout_file=$work/report-and-notice status_wanted=1 greeting_file=$fixture/sp/cfg/greeting.sp
    ;;
  *) echo "unknown outcome $outcome" && return ;;
  esac
  cmp -s "$work/stdout" "$stdout_file" ||
    echo "standard output differs: $(head -c 48 "$work/stdout" | od -An -c | tr -s ' \n' ' ')"
  [ "$status" = "$status_wanted" ] || echo "return code $status, expected $status_wanted"
  cmp -s "$work/drive/sp/cfg/greeting.sp" "$greeting_file" 2>/dev/null ||
    echo "greeting file differs from $greeting_file"
  cmp -s "$work/drive/sp/run/name.dat" "$fixture/sp/run/name.dat" || echo "name file changed"
  local left
  left=$(ls -A "$work/drive/sp/cfg")
  [ "$left" = greeting.sp ] || echo "left in the directory: $(echo $left)"
}

# What is wrong with the standard error of the run just made, against its
# outcome: nothing at all after a run that completes; after the notice, one
# line that begins "tarvolt: " and ends in LF, holding each of the words given
# (the file's name, the cause) where the caller knows them. Prints nothing
# when all is as expected.
error_problems() {
  local outcome=$1 errors=$work/stderr words
  shift
  case $outcome in
  complete)
    [ ! -s "$errors" ] ||
      echo "standard error after a complete run: $(head -c 60 "$errors" | od -An -c | tr -s ' \n' ' ')"
    ;;
  notice | late-notice)
    if [ "$(wc -l <"$errors")" != 1 ] || [ -n "$(tail -c 1 "$errors")" ] ||
      [ "$(head -c 9 "$errors")" != "tarvolt: " ]; then
      echo "standard error is not one cause line: $(head -c 60 "$errors" | od -An -c | tr -s ' \n' ' ')"
      return
    fi
    for words in "$@"; do
      grep -qF -- "$words" "$errors" || echo "the cause line does not say \"$words\": $(cat "$errors")"
    done
    ;;
  *) echo "unknown outcome $outcome" ;;
  esac
}

# The rewrite's file calls in a log of the shim, one a line: those the shim
# counts for TARVOLT_SHIM_KILL and TARVOLT_SHIM_SIGNAL, from its mark of the
# greeting file's open for writing on, standard output left out.
rewrite_calls() {
  sed '1,/^rewrite begins$/d' "$1" | grep -v -e ' output$' -e '^injected$' -e '^raised ' || true
}

# Which content the file that the greeting file's name leads to holds: old,
# new or neither.
greeting_content() {
  local greeting=$work/drive/sp/cfg/greeting.sp
  if cmp -s "$greeting" "$fixture/sp/cfg/greeting.sp"; then
    echo old
  elif cmp -s "$greeting" "$expected/greeting.sp"; then
    echo new
  else
    echo neither
  fi
}

# The inode and link count of the file a name leads to, as "inode links".
identity_of() { stat -L -c '%i %h' "$1"; }
