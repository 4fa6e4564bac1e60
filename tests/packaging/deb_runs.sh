#!/usr/bin/env bash
# Checks the Debian package deb_build.sh made: its fields and contents, the
# hardening of the program and its debug symbols in the -dbgsym package;
# then unpacks it and runs the unpacked program once on a copy of the
# example drive.
# Usage: deb_runs.sh <out dir> <source dir> <version>
set -euo pipefail
out=$1
source=$2
version=$3

arch=$(dpkg --print-architecture)
deb="$out/tarvolt_${version}_${arch}.deb"
dbgsym="$out/tarvolt-dbgsym_${version}_${arch}.deb"
[ -f "$deb" ] || {
  echo "package: $deb not made; made: $(ls "$out" 2>/dev/null)" >&2
  exit 1
}
scratch="$out/checks"
rm -rf "$scratch"
mkdir -p "$scratch"

failed=0
fail() {
  echo "package: $*" >&2
  failed=1
}

[ "$(dpkg-deb -f "$deb" Package)" = tarvolt ] || fail "Package field is not tarvolt"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field is not $version"
grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "Depends does not name libc6"

[ "$(dpkg-deb -f "$deb" Maintainer)" = "tarvolt developers <developers@tarvolt.org>" ] ||
  fail "Maintainer field is $(dpkg-deb -f "$deb" Maintainer)"

contents=$(dpkg -c "$deb")
for path in ./usr/bin/tarvolt ./usr/share/man/man1/tarvolt.1.gz ./usr/share/doc/tarvolt/TARVOLT.TXT \
  ./usr/share/doc/tarvolt/README.md ./usr/share/doc/tarvolt/copyright ./usr/share/doc/tarvolt/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path not in the package"
done

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
cmp -s "$unpacked/usr/share/doc/tarvolt/TARVOLT.TXT" "$source/docs/TARVOLT.TXT" ||
  fail "the packaged TARVOLT.TXT differs from docs/TARVOLT.TXT"
cmp -s "$unpacked/usr/share/doc/tarvolt/copyright" "$source/debian/copyright" ||
  fail "the packaged copyright differs from debian/copyright"

# The hardening dpkg-buildflags gives: full RELRO (relro and bindnow), a
# position-independent executable, and the stack protector's check.
program="$unpacked/usr/bin/tarvolt"
headers=$(readelf -lhdW "$program")
grep -q 'GNU_RELRO' <<<"$headers" || fail "no GNU_RELRO segment: not linked with -z relro"
grep -q '(FLAGS).*BIND_NOW' <<<"$headers" || fail "no BIND_NOW flag: not linked with -z now"
grep -q 'Type: *DYN' <<<"$headers" || fail "not a position-independent executable"
grep -q ' __stack_chk_fail@' <<<"$(readelf -sW --dyn-syms "$program")" ||
  fail "no __stack_chk_fail: not built with the stack protector"
# Each call of the library goes through the host's call table, which the
# checked variants never reach; so the flag is looked for where it is given.
unfortified=$(grep -E '^\[[0-9]+/[0-9]+\] .* -c .*\.cpp$' "$out/build.log" | grep -v -c -- '-D_FORTIFY_SOURCE=[23]' || true)
compiled=$(grep -c -E '^\[[0-9]+/[0-9]+\] .* -c .*\.cpp$' "$out/build.log" || true)
[ "$compiled" -gt 0 ] || fail "the build log shows no compilation"
[ "$unfortified" -eq 0 ] || fail "$unfortified of $compiled sources compiled without _FORTIFY_SOURCE"

# Stripped, and the symbols it lost are in the -dbgsym package, under the
# program's build ID.
if grep -q ' \.symtab ' <<<"$(readelf -SW "$program")"; then fail "usr/bin/tarvolt is not stripped"; fi
build_id=$(readelf -nW "$program" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
if [ -z "$build_id" ]; then
  fail "usr/bin/tarvolt has no build ID"
elif [ ! -f "$dbgsym" ]; then
  fail "$dbgsym not made"
else
  debug="./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
  grep -q " $debug\$" <<<"$(dpkg -c "$dbgsym")" || fail "the -dbgsym package holds no $debug"
fi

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
