#!/usr/bin/env bash
# Builds the Debian package, checks its name and contents, unpacks it, and runs
# the unpacked program once on a copy of the example drive.
# Usage: deb_runs.sh <build dir> <source dir> <version>
set -euo pipefail
build=$1
source=$2
version=$3

scratch="$build/packaging-tests/deb"
rm -rf "$scratch"
mkdir -p "$scratch"

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}

deb="$scratch/tarvolt_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || {
  echo "package: $deb not made; cpack made: $(ls "$scratch"/*.deb 2>/dev/null)" >&2
  exit 1
}

failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

[ "$(dpkg-deb -f "$deb" Package)" = tarvolt ] || fail "Package field is not tarvolt"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tarvolt ./usr/share/man/man1/tarvolt.1.gz ./usr/share/doc/tarvolt/TARVOLT.TXT; do
  grep -q " $path\$" <<<"$contents" || fail "$path not in the package"
done

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
cmp -s "$unpacked/usr/share/doc/tarvolt/TARVOLT.TXT" "$source/docs/TARVOLT.TXT" ||
  fail "the packaged TARVOLT.TXT differs from docs/TARVOLT.TXT"

drive="$scratch/drive"
cp -r "$source/examples" "$drive"
status=0
TARVOLT_DRIVE_C="$drive" "$unpacked/usr/bin/tarvolt" </dev/null >"$scratch/stdout" || status=$?

[ "$status" -eq 0 ] || fail "the unpacked program ended with return code $status, not 0"
grep -qF 'Aantal Calls:  3 ' "$scratch/stdout" ||
  fail "the unpacked program did not report 'Aantal Calls:  3 '; it printed: $(od -c "$scratch/stdout" | head -n 20)"

# The example drive: each of its three kept items, followed by its four names.
names=$'Bakker\r\nde Jong\r\nVisser\r\nSmit\r\n'
expected="@Welkom bij Tarvolt"$'\r\n'"$names"
expected+="@Vandaag open tot 22.00 uur"$'\r\n'"$names"
expected+="@Veel plezier!"$'\r\n'"$names"
cmp -s "$drive/sp/cfg/greeting.sp" <(printf '%s' "$expected") ||
  fail "the rewritten greeting file is not the three kept items each followed by the four names"
cmp -s "$drive/sp/run/name.dat" "$source/examples/sp/run/name.dat" || fail "the name list was changed"

exit "$failed"
