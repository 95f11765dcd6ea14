#!/usr/bin/env bash
# The manual pages as the build makes them, against the programs: groff
# reads them without a warning; creasewell-render(1) describes every
# option that "creasewell-render --help" lists, with its value, its ranges,
# its description and what it excludes or needs, and no other; the
# controls of creasewell(1) are the help text of the H key, line for line;
# both name the version the programs print; creasewell(1) lists each line
# the explorer says without a field; each .gz holds its page.
#   tests/manpages.sh RENDER EXPLORER HELP_TEXT MAN_FOLDER
set -uo pipefail
export LC_ALL=C
render=$1 explorer=$2 help_text=$3 man=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

command -v groff > /dev/null || { echo "FAIL: groff is missing (scripts/install-deps.sh test)"; exit 1; }

# As a reader sees it, without bold or underline, on lines too long to
# break, unhyphenated.
text_of() { groff -man -Tascii -P-cbou -rLL=400n -rHY=0 "$1" 2> /dev/null; }
# The lines of section NAME of a page's text.
section() { awk -v name="$2" '$0 == name { on = 1; next } /^[A-Z]/ { on = 0 } on' <<< "$1"; }
squeeze() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
ranges() { grep -oE '[0-9]+ to [0-9]+' | tr '\n' ';'; }

for page in creasewell creasewell-render; do
  file=$man/$page.1
  [ -s "$file" ] || { fail "$file is missing"; continue; }
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff -ww warns about $page.1: $warnings"
  zcat "$file.gz" 2> /dev/null | cmp -s - "$file" || fail "$page.1.gz does not hold $page.1"
done

# ------------------------------------------------------ creasewell-render
version=$("$render" --version)
page=$(text_of "$man/creasewell-render.1")
options=$(section "$page" OPTIONS)
[ -n "$options" ] || fail "creasewell-render.1 has no OPTIONS section"
[ "$(tail -n 1 <<< "$page" | awk '{print $1, $2}')" = "creasewell ${version#creasewell-render }" ] \
  || fail "creasewell-render.1 is not of version '${version#creasewell-render }': $(tail -n 1 <<< "$page")"

# The options of --help, one a line: "HEAD<TAB>DESCRIPTION<TAB>EXTRA", HEAD
# as a page shows it ("-o, --output FILE"), EXTRA the constraints.
listed=$("$render" --help | awk '
  function flush(   n, t, k, head, extra, mode) {
    if (current == "") return
    n = split(current, t, " ")
    head = t[1]; gsub(/,/, ", ", head)
    for (k = 2; k <= n; ++k) {
      if (t[k] == "Excludes:") { mode = "Not with"; continue }
      if (t[k] == "Needs:") { mode = "Only with"; continue }
      if (mode != "") extra = extra mode " " t[k] "."
      else head = head " " t[k]
    }
    printf "%s\t%s\t%s\n", head, description, extra
    current = ""; description = ""
  }
  /^Options:$/ { on = 1; next }
  !on { next }
  /^  -/ {
    flush()
    if (match($0, /^  [^ ].*[^ ]   +[^ ]/) && length($0) > 30 && substr($0, 30, 1) == " ") {
      current = substr($0, 3, 28); description = substr($0, 31)
    } else current = substr($0, 3)
    next
  }
  /^ {30}[^ ]/ { description = description substr($0, 31); next }
  /^$/ { flush(); on = 0 }
  END { flush() }')
[ "$(wc -l <<< "$listed")" -ge 10 ] || fail "creasewell-render --help lists too few options: $listed"

heads=()
while IFS=$'\t' read -r head description extra; do
  heads+=("$head")
  # The entry: from its head line to the next head line or the section's end.
  entry=$(awk -v head="       $head" '
    index($0, head) == 1 && (length($0) == length(head) || substr($0, length(head) + 1, 1) == " ") {
      on = 1; print substr($0, length(head) + 1); next }
    on && /^       -/ { exit }
    on' <<< "$options" | squeeze)
  [ -n "$entry" ] || { fail "creasewell-render.1 has no entry '$head'"; continue; }
  first=$(printf '%s' "${description:0:1}" | tr a-z A-Z)
  case "$entry" in
    *"$first${description:1}"*) ;;
    *) fail "'$head': creasewell-render.1 says '$entry', --help '$description'" ;;
  esac
  [ "$(ranges <<< "$entry")" = "$(ranges <<< "$description")" ] \
    || fail "'$head': ranges '$(ranges <<< "$entry")' in the page, '$(ranges <<< "$description")' in --help"
  [ -z "$extra" ] || case "$entry" in *"$extra"*) ;; *) fail "'$head': the page does not say '$extra'" ;; esac
done <<< "$listed"

# And the page names no option that --help does not list.
while IFS= read -r line; do
  known=no
  for head in "${heads[@]}"; do
    rest=${line#       "$head"}
    if [ "$rest" != "$line" ] && { [ -z "$rest" ] || [ "${rest:0:1}" = " " ]; }; then known=yes; fi
  done
  [ "$known" = yes ] || fail "creasewell-render.1 describes an option that --help does not list: '$line'"
done < <(grep -E '^       -' <<< "$options")

# ------------------------------------------------------------- creasewell
version=$("$explorer" --version)
page=$(text_of "$man/creasewell.1")
[ "$(tail -n 1 <<< "$page" | awk '{print $1, $2}')" = "$version" ] \
  || fail "creasewell.1 is not of '$version': $(tail -n 1 <<< "$page")"
usage=$("$explorer" --help | head -n 1)
[ "$(section "$page" SYNOPSIS | head -n 1 | squeeze)" = "${usage#usage: }" ] \
  || fail "creasewell.1's synopsis is not '${usage#usage: }': $(section "$page" SYNOPSIS | head -n 1)"
# Its options: the two that --help and --version name, no other.
said=$(section "$page" OPTIONS | grep -E '^       -' | awk '{print $1}' | squeeze)
[ "$said" = "--help --version" ] || fail "creasewell.1's options are '$said', not '--help --version'"

# The controls, as the H key prints them: the groups' headings, then for
# each control its keys and what it does, tab-separated.
controls=$(section "$page" CONTROLS | awk '
  /^   [^ ]/ { on = 1; sub(/^   /, ""); print; next }
  on && /^       [^ ]/ {
    key = substr($0, 8, 10); sub(/ +$/, "", key)
    printf "\t%s\t%s\n", key, substr($0, 18)
  }')
expected=$(tail -n +2 "$help_text")
[ "$controls" = "$expected" ] || fail "creasewell.1's controls differ from the help text:
$(diff <(echo "$expected") <(echo "$controls"))"

# Every line the explorer says without a field in it is among its
# messages, word for word.
messages=$(section "$page" MESSAGES)
while IFS= read -r line; do
  grep -qxF "       $line" <<< "$messages" || fail "creasewell.1's messages do not list '$line'"
done < <(grep -ho '"creasewell: [^"%]*\\n"' "$(dirname "$0")"/../src/explorer/*.cpp | sed 's/^"//; s/\\n"$//')
[ -n "$messages" ] || fail "creasewell.1 has no MESSAGES section"

[ "$failed" -eq 0 ] && echo "the manual pages agree with the programs"
exit "$failed"
