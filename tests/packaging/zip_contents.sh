#!/usr/bin/env bash
# Builds the Windows package and checks it: tarvolt-<version>-win64.zip holds
# one folder of that name with tarvolt.exe, README.txt, TARVOLT.TXT and
# LICENSE.txt and nothing else; the texts are the source tree's with CR LF
# line ends, byte for byte; and the program is a Windows one, stripped, with
# its version resource and its manifest.
# Usage: zip_contents.sh <cpack> <cmake> <build dir> <source dir> <version>
#                        <objdump> <windres>
set -euo pipefail
cpack=$1
cmake=$2
build=$3
source=$4
version=$5
objdump=$6
windres=$7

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

top="tarvolt-${version}-win64"
listed=$("$cmake" -E tar tf "$zip" | LC_ALL=C sort)
expected=$(printf "$top/%s\n" LICENSE.txt README.txt TARVOLT.TXT tarvolt.exe | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the zip holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"

unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && "$cmake" -E tar xf "$zip")
unpacked+="/$top"

# Compared as bytes: a copy that lost its CRs would pass a text comparison.
# The licence alone has LF line ends in the source tree.
for text in TARVOLT.TXT:docs/TARVOLT.TXT README.txt:docs/README-windows.txt; do
  cmp -s "$unpacked/${text%%:*}" "$source/${text#*:}" ||
    fail "${text%%:*} missing from the zip or different from ${text#*:}"
done
cmp -s "$unpacked/LICENSE.txt" <(sed 's/$/\r/' "$source/LICENSE") ||
  fail "LICENSE.txt missing from the zip or not LICENSE with CR LF line ends"

# The resources as windres writes them back out, quotes within strings doubled.
check_resources() {
  local exe=$1 resources
  resources=$("$windres" -i "$exe" -O rc 2>&1) || {
    fail "tarvolt.exe: windres reads no resources from it: $resources"
    return
  }
  local numbers=${version//./, }
  local wanted=(
    "FILEVERSION $numbers, 0"
    "PRODUCTVERSION $numbers, 0"
    "VALUE \"FileVersion\", \"$version\""
    "VALUE \"ProductVersion\", \"$version\""
    'VALUE "ProductName", "tarvolt"'
    'VALUE "OriginalFilename", "tarvolt.exe"'
    'VALUE "FileDescription", "Refreshes the connect text of a caller host from its name list"'
    '1 24 /* RT_MANIFEST */'
    '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>'
    '<requestedExecutionLevel level=""asInvoker"" uiAccess=""false""/>'
    '<supportedOS Id=""{35138b9a-5d96-4fbd-8e2d-a2440225f93a}""/>' # Windows 7
    '<supportedOS Id=""{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}""/>' # Windows 8
    '<supportedOS Id=""{1f676c76-80e1-4239-95bb-83d0f6d0da78}""/>' # Windows 8.1
    '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' # Windows 10 and 11
  )
  local line
  for line in "${wanted[@]}"; do
    grep -qF -- "$line" <<<"$resources" || fail "tarvolt.exe: no $line among its resources"
  done
  # The program speaks the console's OEM code page; a manifest's code page would override it.
  if grep -qF '<activeCodePage' <<<"$resources"; then fail "tarvolt.exe: its manifest sets a code page"; fi
}

if [ -f "$unpacked/tarvolt.exe" ]; then
  [ "$(head -c 2 "$unpacked/tarvolt.exe")" = MZ ] || fail "tarvolt.exe does not begin with MZ"
  cmp -s "$unpacked/tarvolt.exe" "$build/tarvolt.exe" || fail "tarvolt.exe is not the built program"
  header=$("$objdump" -f "$unpacked/tarvolt.exe")
  if grep -q HAS_SYMS <<<"$header"; then fail "tarvolt.exe is not stripped: $(grep flags <<<"$header")"; fi
  check_resources "$unpacked/tarvolt.exe"
else
  fail "tarvolt.exe missing from the zip"
fi

exit "$failed"
