#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through man.
# Usage: manual_renders.sh <tarvolt.1>
set -euo pipefail
page=$1

check() {
  local what=$1
  shift
  local errors
  errors=$("$@" 2>&1 >/dev/null) || {
    echo "$what failed: $errors" >&2
    exit 1
  }
  if [ -n "$errors" ]; then
    echo "$what warns:" >&2
    echo "$errors" >&2
    exit 1
  fi
}

check groff groff -man -Tutf8 -ww -z "$page"
check man env MANWIDTH=80 man --warnings -l "$page"

# The page must say something: a render that lost its sections would be silent too.
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || {
    echo "section $section missing from the rendered page" >&2
    exit 1
  }
done
