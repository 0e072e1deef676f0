#!/bin/sh
# The command the manual page and the reader's README give for the whole issue as text, run as written
# (with the built program for `brumeda`): every page of the issue, the title and the farewell are in the
# file it writes.
# Usage: issue_as_text_test.sh PROGRAM MANUAL_PAGE README PAGES_DIR
set -eu
program=$(realpath "$1") manual=$2 readme=$3 pages=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The manual page's line, roff escapes undone; the README's, as it is.
from_manual=$(grep '^printf .* brumeda > issue.txt$' "$manual" |
    sed -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' -e 's/\\-/-/g')
from_readme=$(grep '^ *printf .* brumeda > issue.txt$' "$readme" | sed 's/^ *//')
[ -n "$from_manual" ] || { echo "FAIL: no such command in $manual"; exit 1; }
[ "$from_manual" = "$from_readme" ] || {
    echo "FAIL: the two documents give different commands:"; echo "$from_manual"; echo "$from_readme"; exit 1; }
printf "the command: %s\n" "$from_manual"

mkdir "$work/bin"
ln -s "$program" "$work/bin/brumeda"
(cd "$work" && PATH="$work/bin:$PATH" sh -c "$from_manual" </dev/null) ||
    { echo "FAIL: the command ended with status $?"; exit 1; }
text="$work/issue.txt"
missing=0
for page in "$pages"/[0-9][0-9].txt; do
    # Each page's first line of text, as the issue prints it (trailing blanks trimmed).
    line=$(sed -n '/[^ ]/{s/ *$//;p;q;}' "$page")
    grep -qF -- "$line" "$text" || { echo "FAIL: $(basename "$page") is missing: $line"; missing=1; }
done
for shown in "B R U M E D A" "Nº2" "Y a Ilvano Strekov, siempre presente."; do
    grep -qF -- "$shown" "$text" || { echo "FAIL: missing: $shown"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
echo "ok: every page, the title and the farewell, $(wc -c <"$text") bytes"
