#!/usr/bin/env bash
# Makes a manual page from its template: @VERSION@ and @DATE@ filled in,
# and @OPTIONS@, when PROGRAM is given, replaced by the options that
# "PROGRAM --help" lists, so that the page names each option and its range
# in the program's own words.  Writes OUTPUT (roff) and OUTPUT.gz
# (gzip -9n: no name, no time stamp, as Debian wants its pages).
#   cmake/manpage.sh TEMPLATE OUTPUT VERSION DATE [PROGRAM]
set -euo pipefail
template=$1 output=$2 version=$3 date=$4 program=${5:-}
export LC_ALL=C

help=""
if [ -n "$program" ]; then help=$("$program" --help); fi

# CLI11 writes an option as "  NAMES [VALUE] [Excludes: ...] [Needs: ...]"
# padded to column 30, then its description; a head of 30 characters or
# more has the description on the next line, after 30 spaces.
options_roff() {
  awk '
    function roff(text) {
      gsub(/\\/, "\\e", text)
      gsub(/-/, "\\-", text)
      return text
    }
    function flush(   n, t, k, names, head, word, mode, extra) {
      if (current == "") return
      n = split(current, t, " ")
      split(t[1], names, ",")
      head = ""
      for (k = 1; k in names; ++k) head = head (k > 1 ? ", " : "") "\\fB" roff(names[k]) "\\fR"
      mode = ""
      extra = ""
      for (k = 2; k <= n; ++k) {
        word = t[k]
        if (word == "Excludes:" || word == "Needs:") { mode = word; continue }
        if (mode == "Excludes:") extra = extra " Not with \\fB" roff(word) "\\fR."
        else if (mode == "Needs:") extra = extra " Only with \\fB" roff(word) "\\fR."
        else head = head " \\fI" roff(word) "\\fR"
      }
      print ".TP"
      print head
      text = roff(toupper(substr(description, 1, 1)) substr(description, 2)) "." extra
      if (text ~ /^[.\047]/) text = "\\&" text
      print text
      current = ""
      description = ""
    }
    /^Options:$/ { within = 1; next }
    !within { next }
    /^  -/ {
      flush()
      if (length($0) > 30 && substr($0, 30, 1) == " " && substr($0, 31, 1) != " ") {
        current = substr($0, 3, 28)
        description = substr($0, 31)
      } else {
        current = substr($0, 3)
      }
      next
    }
    /^                              [^ ]/ {
      description = description (description == "" ? "" : " ") substr($0, 31)
      next
    }
    /^$/ { flush(); within = 0 }
    END { flush() }
  '
}

tmp=$output.tmp
options=$(printf '%s\n' "$help" | options_roff)
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$line" = "@OPTIONS@" ]; then
    [ -n "$options" ] || { echo "manpage.sh: no options read from '$program --help'" >&2; exit 1; }
    printf '%s\n' "$options"
  else
    line=${line//@VERSION@/$version}
    printf '%s\n' "${line//@DATE@/$date}"
  fi
done < "$template" > "$tmp"
mv "$tmp" "$output"
gzip -9 -n -c "$output" > "$output.gz.tmp"
mv "$output.gz.tmp" "$output.gz"
