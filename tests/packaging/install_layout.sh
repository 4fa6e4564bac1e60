#!/usr/bin/env bash
# An install into a staging root (DESTDIR, as make install passes it) puts the
# program, the manual page and the operator's notes where the system looks.
# Usage: install_layout.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2

stage="$build/packaging-tests/install"
rm -rf "$stage"
mkdir -p "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

root="$stage/usr"
failed=0
fail() {
  echo "install: $*" >&2
  failed=1
}

[ -x "$root/bin/tarvolt" ] || fail "bin/tarvolt missing or not executable"
cmp -s "$build/tarvolt" "$root/bin/tarvolt" || fail "bin/tarvolt is not the built program"

page="$root/share/man/man1/tarvolt.1.gz"
if [ -f "$page" ]; then
  gzip -dc "$page" | cmp -s - "$source/docs/tarvolt.1" || fail "the installed manual page differs from docs/tarvolt.1"
else
  fail "share/man/man1/tarvolt.1.gz missing"
fi

for doc in TARVOLT.TXT:docs/TARVOLT.TXT README.md:README.md; do
  installed="$root/share/doc/tarvolt/${doc%%:*}"
  # Compared as bytes: a copy that lost its CRs would pass a text comparison.
  cmp -s "$installed" "$source/${doc#*:}" || fail "share/doc/tarvolt/${doc%%:*} missing or changed"
done

# Nothing of the tests may leak into an install.
unexpected=$(find "$stage" -type f -printf '/%P\n' | grep -v -x -e /usr/bin/tarvolt \
  -e /usr/share/man/man1/tarvolt.1.gz -e /usr/share/doc/tarvolt/TARVOLT.TXT \
  -e /usr/share/doc/tarvolt/README.md || true)
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

exit "$failed"
