#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage, as make package does, for
# the tests of the package that follow; skips where debhelper is missing.
# Usage: deb_build.sh <source dir> <out dir>
set -euo pipefail
source=$1
out=$2

for tool in dpkg-buildpackage dh; do
  command -v "$tool" >/dev/null || {
    echo "skipped: no $tool here (scripts/bootstrap package installs it)"
    exit 77
  }
done
rm -rf "$out"
"$source/scripts/build-deb" "$out"
