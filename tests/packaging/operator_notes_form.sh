#!/usr/bin/env bash
# TARVOLT.TXT, and the README of the Windows zip, are read on the host's own
# console: plain ASCII, CR LF on every line, nothing wider than 79 columns.
# Usage: operator_notes_form.sh <text>
set -euo pipefail
notes=$1
failed=0

fail() {
  echo "$notes: $*" >&2
  failed=1
}

[ -s "$notes" ] || fail "empty or missing"
[ "$(tail -c 2 "$notes" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "last line does not end in CR LF"

bare_lf=$(LC_ALL=C grep -c -v $'\r$' "$notes" || true)
[ "$bare_lf" -eq 0 ] || fail "$bare_lf line(s) end in a bare LF"

# Every LF has its CR; as many CRs as LFs means no CR stands anywhere else.
lines=$(wc -l <"$notes")
crs=$(LC_ALL=C tr -cd '\r' <"$notes" | wc -c)
[ "$crs" -eq "$lines" ] || fail "$crs CR bytes for $lines lines: a CR stands outside a line end"

non_ascii=$(LC_ALL=C grep -c -P '[^\x20-\x7e\r]' "$notes" || true)
[ "$non_ascii" -eq 0 ] || fail "$non_ascii line(s) hold a tab, control byte or non-ASCII byte"

wide=$(LC_ALL=C awk '{ sub(/\r$/, "") } length($0) > 79 { n++ } END { print n + 0 }' "$notes")
[ "$wide" -eq 0 ] || fail "$wide line(s) wider than 79 columns"

exit "$failed"
