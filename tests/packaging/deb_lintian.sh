#!/usr/bin/env bash
# lintian --pedantic finds no error and no warning in the package built by
# deb_build.sh; what else it says is shown. Skips where lintian is missing.
# Usage: deb_lintian.sh <out dir> <version>
set -euo pipefail
out=$1
version=$2

command -v lintian >/dev/null || {
  echo "skipped: no lintian here (scripts/bootstrap test installs it)"
  exit 77
}
changes="$out/tarvolt_${version}_$(dpkg --print-architecture).changes"
[ -f "$changes" ] || {
  echo "lintian: $changes not made" >&2
  exit 1
}
# The .changes brings in both packages and the build's .buildinfo.
lintian --pedantic --display-info --display-experimental --fail-on error,warning "$changes"
