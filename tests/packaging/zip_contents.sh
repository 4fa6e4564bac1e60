#!/usr/bin/env bash
# Builds the Windows package and checks it: tarvolt-<version>-win64.zip holds
# tarvolt.exe, TARVOLT.TXT and README.md at its top level and nothing else, the
# notes are docs/TARVOLT.TXT byte for byte, and the program is a Windows one.
# Usage: zip_contents.sh <cpack> <cmake> <build dir> <source dir> <version>
set -euo pipefail
cpack=$1
cmake=$2
build=$3
source=$4
version=$5

scratch="$build/packaging-tests/zip"
rm -rf "$scratch"
mkdir -p "$scratch"

# A zip left over from an earlier run must not stand in for a new one.
zip="$build/tarvolt-${version}-win64.zip"
rm -f "$zip"
(cd "$build" && "$cpack" -G ZIP) >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
[ -f "$zip" ] || {
  echo "package: $zip not made; cpack made: $(ls "$build"/*.zip 2>/dev/null)" >&2
  exit 1
}

failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

listed=$("$cmake" -E tar tf "$zip" | LC_ALL=C sort)
expected=$(printf '%s\n' README.md TARVOLT.TXT tarvolt.exe | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the zip holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"

unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && "$cmake" -E tar xf "$zip")

# Compared as bytes: a copy that lost its CRs would pass a text comparison.
cmp -s "$unpacked/TARVOLT.TXT" "$source/docs/TARVOLT.TXT" ||
  fail "TARVOLT.TXT missing from the zip or different from docs/TARVOLT.TXT"
cmp -s "$unpacked/README.md" "$source/README.md" ||
  fail "README.md missing from the zip or different from the source tree's"

if [ -f "$unpacked/tarvolt.exe" ]; then
  [ "$(head -c 2 "$unpacked/tarvolt.exe")" = MZ ] || fail "tarvolt.exe does not begin with MZ"
  cmp -s "$unpacked/tarvolt.exe" "$build/tarvolt.exe" || fail "tarvolt.exe is not the built program"
else
  fail "tarvolt.exe missing from the zip"
fi

exit "$failed"
