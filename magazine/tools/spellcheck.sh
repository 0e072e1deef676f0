#!/bin/sh
# Spelling check of the issue's text with the Spanish dictionary: words broken at line ends are joined
# again, and the words listed in pages/names.txt (invented names, real places, jargon) are accepted.
# Usage: spellcheck.sh PAGES_DIR    Exit 0 when nothing but names is unknown, 77 when hunspell is missing.
set -eu
dir=${1:?usage: spellcheck.sh PAGES_DIR}
command -v hunspell >/dev/null 2>&1 || { echo "SKIPPED: the spelling check needs hunspell: apt-get install hunspell hunspell-es, then make test"; exit 77; }
dict=es_ES
hunspell -D 2>&1 | grep -q "/$dict\$" || { echo "SKIPPED: the spelling check needs the $dict dictionary: apt-get install hunspell-es, then make test"; exit 77; }

words=$(for f in "$dir"/[0-9][0-9].txt "$dir"/farewell.txt; do cat "$f"; done |
    awk '{ sub(/[ ]+$/, "") }
         carry != "" { $0 = carry $0; carry = "" }
         /[[:alpha:]]-$/ { n = split($0, w, " "); carry = substr(w[n], 1, length(w[n]) - 1); $0 = substr($0, 1, length($0) - length(w[n])) }
         { print }' |
    hunspell -d "$dict" -i UTF-8 -l | sort -u)
unknown=$(printf '%s\n' "$words" | grep -v '^$' | grep -vxF "$(grep -v '^#' "$dir/names.txt")" || true)
if [ -n "$unknown" ]; then
    echo "words the dictionary does not know (fix them, or add names and terms to $dir/names.txt):"
    printf '%s\n' "$unknown"
    exit 1
fi
echo "spelling: nothing unknown but the names in names.txt"
