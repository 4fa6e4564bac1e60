# The peer the program is measured against: the same keep-"@"-and-rewrite job
# as a short awk program, the way a user would script it.
#
#   awk -f rewrite.awk GREETING NAMES
#
# Items are split on commas and on line ends (CR LF, CR or LF), leading blanks
# and tabs and trailing blanks are trimmed, and the items that begin with "@"
# are kept. The first ten items of NAMES are the names. GREETING is then
# rewritten: each kept item, and after it every name, one CR LF line each.
# Unlike the program it knows no quoted items, NUL or 0x1A bytes, and no
# limits; for the plain files of the benchmark the output is the same.
BEGIN { RS = "\r\n|\r|\n"; FS = "," }

function trimmed(item) {
  sub(/^[ \t]+/, "", item)
  sub(/ +$/, "", item)
  return item
}

FILENAME == ARGV[1] {
  for (i = 1; i <= NF; i++) {
    item = trimmed($i)
    if (substr(item, 1, 1) == "@") kept[++kept_count] = item
  }
  next
}

{
  for (i = 1; i <= NF && name_count < 10; i++) names[++name_count] = trimmed($i)
}

END {
  greeting = ARGV[1]
  close(greeting)
  ORS = "\r\n"
  for (k = 1; k <= kept_count; k++) {
    print kept[k] > greeting
    for (n = 1; n <= name_count; n++) print names[n] > greeting
  }
  close(greeting)
}
