#!/usr/bin/env bash
# make install builds only what it installs and puts the program, the manual
# page and the operator's notes where the system looks, under the prefix
# given either way and under DESTDIR; install-strip strips the program; make
# uninstall then leaves a staging root as it was, and a prefix without one
# with its shared folders but without the package's own.
# Usage: install_layout.sh <source dir> <scratch dir>
set -euo pipefail
source=$1
scratch=$2

rm -rf "$scratch"
mkdir -p "$scratch"
tree="$scratch/build"
# The make running the tests passes its own flags down; this make is another.
unset MAKEFLAGS MFLAGS MAKELEVEL

failed=0
fail() {
  echo "install: $*" >&2
  failed=1
}

# target | prefix setting | prefix | stripped | into a staging root | what
# follows the staging root's name in DESTDIR, which must never let the
# uninstall take the root itself for a folder below it
cases=(
  "install|prefix=/usr|/usr|no|yes|"
  "install|PREFIX=/opt/tarvolt|/opt/tarvolt|no|yes|/"
  "install-strip|prefix=/usr/local|/usr/local|yes|yes|/./"
  "install|prefix=/usr|/usr|no|yes|//"
  "install|prefix=$scratch/system/usr|$scratch/system/usr|no|no|"
)

check_layout() {
  local root=$1 stripped=$2 label=$3 prefix=$4
  [ -x "$root/bin/tarvolt" ] || fail "$label: bin/tarvolt missing or not executable"
  if grep -q ' \.symtab ' <<<"$(readelf -SW "$root/bin/tarvolt" 2>/dev/null)"; then
    [ "$stripped" = no ] || fail "$label: bin/tarvolt is not stripped"
  else
    [ "$stripped" = yes ] || fail "$label: bin/tarvolt was stripped, or is no program"
  fi
  local page="$root/share/man/man1/tarvolt.1.gz"
  # The page and --help name the notes where this prefix puts them.
  local notes="$prefix/share/doc/tarvolt"
  sed "s|@TARVOLT_DOCDIR@|$notes|g" "$source/docs/tarvolt.1" >"$scratch/tarvolt.1"
  gzip -dc "$page" 2>/dev/null | cmp -s - "$scratch/tarvolt.1" ||
    fail "$label: share/man/man1/tarvolt.1.gz missing or not docs/tarvolt.1 for $notes"
  grep -q -F "$notes/TARVOLT.TXT" <<<"$(gzip -dc "$page" 2>/dev/null)" ||
    fail "$label: the manual page does not name $notes/TARVOLT.TXT"
  grep -q -F "The operator's notes: $notes/TARVOLT.TXT" <<<"$("$root/bin/tarvolt" --help)" ||
    fail "$label: --help does not name $notes/TARVOLT.TXT"
  local doc
  for doc in TARVOLT.TXT:docs/TARVOLT.TXT README.md:README.md; do
    # Compared as bytes: a copy that lost its CRs would pass a text comparison.
    cmp -s "$root/share/doc/tarvolt/${doc%%:*}" "$source/${doc#*:}" ||
      fail "$label: share/doc/tarvolt/${doc%%:*} missing or changed"
  done
}

for case in "${cases[@]}"; do
  IFS='|' read -r target setting prefix stripped staged spelled <<<"$case"
  label="make $target $setting"
  if [ "$staged" = yes ]; then
    stage="$scratch/stage"
    label+=" DESTDIR=stage$spelled"
  else
    stage=
  fi
  root="$stage$prefix"
  mkdir -p "$root"
  make -s -C "$source" "$target" "$setting" DESTDIR="$stage$spelled" install_build="$tree" \
    >"$scratch/make.log" 2>&1 || {
    fail "$label failed: $(cat "$scratch/make.log")"
    continue
  }
  check_layout "$root" "$stripped" "$label" "$prefix"
  # Nothing of the tests may leak into an install.
  unexpected=$(find "$root" ! -type d -printf '/%P\n' | grep -v -x -e /bin/tarvolt \
    -e /share/man/man1/tarvolt.1.gz -e /share/doc/tarvolt/TARVOLT.TXT \
    -e /share/doc/tarvolt/README.md || true)
  [ -z "$unexpected" ] || fail "$label: unexpected files installed: $unexpected"

  make -s -C "$source" uninstall DESTDIR="$stage$spelled" install_build="$tree" \
    >"$scratch/make.log" 2>&1 ||
    fail "make uninstall after $label failed: $(cat "$scratch/make.log")"
  if [ "$staged" = yes ]; then
    # Not even tried: only rmdir(2)'s refusal of a name ending in "." would
    # keep the root then.
    while read -r removed; do
      [ "$(realpath -m -s "$removed")" != "$(realpath -m -s "$stage")" ] ||
        fail "make uninstall after $label removed the staging root as $removed"
    done < <(sed -n 's/^-- Removing: //p' "$scratch/make.log")
    [ -d "$stage" ] || fail "make uninstall after $label removed the staging root"
    left=$(find "$stage" -mindepth 1 -printf '/%P\n')
  else
    # The shared folders stay, as other programs' files live there too.
    left=$(find "$root" -mindepth 1 -printf '/%P\n' | grep -v -x -e /bin -e /share \
      -e /share/man -e /share/man/man1 -e /share/doc || true)
    [ -d "$root/bin" ] || fail "make uninstall after $label removed the shared folder bin"
  fi
  [ -z "$left" ] || fail "make uninstall after $label left: $left"
  rm -rf "$scratch/stage" "$scratch/system"
done

# Only the program and its manual page were built: no test, no benchmark,
# no GoogleTest.
built=$(ninja -C "$tree" -t targets all | sed -n 's/^\([^:]*\): .*/\1/p' |
  grep -i -E 'gtest|gmock|_test|_tests|bench' || true)
[ -z "$built" ] || fail "make install builds more than it installs: $built"

exit "$failed"
